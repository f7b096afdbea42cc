/*
 * Each data row starts a ProgressWindow, finds its dialog among the application's top-level
 * widgets and measures the label once the box is exposed, as sizes are final only then. A text
 * that fits on one line must leave blank room beside it; a wider one must wrap with enough height.
 */
#include "widgets/ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QProgressDialog *progressBox()
{
    // The dialog is found by its object name; the result is null when no top-level widget has that
    // name or the one that has it is not a QProgressDialog.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"ProgressWindow"_s)
            return qobject_cast<QProgressDialog *>(window);
    }
    return nullptr;
}

} // namespace

// The progress box of long work shows its whole text, on the screen.
class ProgressWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void textShowsWhole_data();
    void textShowsWhole();
};

void ProgressWindowTest::textShowsWhole_data()
{
    QTest::addColumn<QString>("before"); // the text shown first, if any
    QTest::addColumn<QString>("text");
    const QString keys = u"Заполнение ключей сортировки таблицы Agenstvo…"_s;
    QTest::newRow("key fill") << QString() << keys;
    QTest::newRow("short") << QString() << u"Экспорт в файл…"_s;
    QTest::newRow("key fill after a short one") << u"Резервная копия базы данных…"_s << keys;
    QTest::newRow("wider than the screen") << QString()
                                           << u"Проверка списка номеров из файла с очень длинным именем…"_s.repeated(6);
}

// Room stays right of a text (its closing «…» must not look cut at the box's edge); a text wider than the
// screen wraps inside the box.
void ProgressWindowTest::textShowsWhole()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    ProgressWindow progress;
    QProgressDialog *box = progressBox();
    QVERIFY(box);
    auto *label = box->findChild<QLabel *>();
    QVERIFY(label);
    // With a text shown first, the box is already laid out for it when the longer one arrives, so
    // this row tests growth.
    if (!before.isEmpty()) {
        progress.begin(before, 10);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
    }
    progress.begin(text, 10);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(label->text(), text);
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(screen.width() >= box->frameGeometry().width(), qPrintable(QString::number(box->width())));
    const QFontMetrics metrics(label->font());
    const int blank = label->contentsRect().width() - metrics.horizontalAdvance(text);
    // A negative blank means the text is wider than the label. With an average character of 7
    // pixels, a fitting text needs 28 pixels to spare.
    if (blank >= 0) {
        QVERIFY2(blank >= 4 * metrics.averageCharWidth(), qPrintable(QString::number(blank)));
        return;
    }
    QVERIFY(label->wordWrap());
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(u"%1 < %2"_s.arg(label->height()).arg(label->heightForWidth(label->width()))));
}

QTEST_MAIN(ProgressWindowTest)
#include "tst_progresswindow.moc"
