#include "support/FakeFiles.h"
#include "support/FakeMessages.h"
#include "widgets/FileChoiceService.h"
#include "widgets/MessageService.h"
#include "widgets/QtTranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QAbstractButton *buttonReading(QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text().remove(u'&') == text)
            return button;
    }
    return nullptr;
}

QString repeated(const QString &line, int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(line.arg(i));
    return lines.join(u'\n');
}

} // namespace

// The real message boxes: on the screen whatever the text, and with Qt's own texts in Russian; and the
// replacements tests put in place of the message and file services.
class MessageServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void boxFitsTheScreen_data();
    void boxFitsTheScreen();
    void qtTextsAreRussianOnceInstalled();
    void replacementsNestAndGoBack();
};

void MessageServiceTest::boxFitsTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a short message") << u"Записано строк: 2 в файл /tmp/out.csv."_s << false;
    QTest::newRow("a few lines") << repeated(u"Строка %1 проверки"_s, 5) << false;
    QTest::newRow("an engine's check of 1500 lines")
        << u"База данных повреждена:\n"_s + repeated(u"*** in database main ***\nPage %1: btreeInitPage() returns error code 11"_s, 750)
        << true;
    QTest::newRow("one word of 20000 letters") << QString(20000, u'ж') << true;
    QTest::newRow("long sentences") << repeated(u"Предложение %1 из многих слов, которые занимают много места на экране. "_s.repeated(8), 40)
                                    << true;
}

// A text taller or wider than the screen shows its beginning and the count of what is left; «Подробнее»
// shows the whole text, and the box stays on the screen either way.
void MessageServiceTest::boxFitsTheScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    const std::unique_ptr<QMessageBox> box = MessageService::makeBox(nullptr, QMessageBox::Critical, u"Агентство"_s,
                                                                     text, QMessageBox::Ok, QMessageBox::Ok);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(screen.contains(box->frameGeometry()), qPrintable(u"%1x%2"_s.arg(box->width()).arg(box->height())));
    QAbstractButton *details = buttonReading(*box, u"Подробнее"_s);
    if (!cut) {
        QCOMPARE(box->text(), text);
        QCOMPARE(box->detailedText(), QString());
        QVERIFY(!details);
        return;
    }
    QCOMPARE(box->detailedText(), text);
    QVERIFY2(text.startsWith(box->text().section(u'\n', 0, 0).chopped(1)), qPrintable(box->text()));
    const qsizetype lines = text.count(u'\n') + 1;
    const qsizetype shown = box->text().count(u'\n');
    if (shown < lines)
        QVERIFY2(box->text().endsWith(u"…ещё строк: %1. Весь текст — под кнопкой «Подробнее»."_s.arg(lines - shown)),
                 qPrintable(box->text()));
    QVERIFY(details);
    details->click();
    QCoreApplication::processEvents();
    QCOMPARE_NE(details->text(), u"Подробнее"_s);
    QVERIFY2(screen.contains(box->frameGeometry()), qPrintable(u"%1x%2"_s.arg(box->width()).arg(box->height())));
    details->click();
    QCoreApplication::processEvents();
    QCOMPARE(details->text(), u"Подробнее"_s);
}

// Without a translation Qt speaks English and says nothing of it; with Qt's own, its dialogs speak Russian
// and the described question keeps its buttons, default, icon and texts.
void MessageServiceTest::qtTextsAreRussianOnceInstalled()
{
    QTemporaryDir empty;
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QVERIFY(!QtTranslation::install(*qApp, empty.path()));
    QCOMPARE(QFileDialog::tr("&Open"), u"&Open"_s);

    QVERIFY2(QtTranslation::install(*qApp), "qt6-translations-l10n is not installed");
    const std::unique_ptr<QMessageBox> box = MessageService::makeBox(
        nullptr, QMessageBox::Warning, u"Удаление данных"_s, u"Эта запись удалится навсегда. Вы хотите этого?"_s,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    QCOMPARE(box->windowTitle(), u"Удаление данных"_s);
    QCOMPARE(box->text(), u"Эта запись удалится навсегда. Вы хотите этого?"_s);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->buttons().size(), 2);
    QVERIFY(buttonReading(*box, u"Да"_s));
    QCOMPARE(buttonReading(*box, u"Да"_s), box->button(QMessageBox::Yes));
    QCOMPARE(buttonReading(*box, u"Нет"_s), box->button(QMessageBox::No));
    QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));

    QFileDialog files(nullptr, u"Экспорт в файл"_s);
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QCOMPARE(files.labelText(QFileDialog::LookIn), u"Перейти к:"_s);
    QCOMPARE(files.labelText(QFileDialog::Reject), u"Отмена"_s);
    QCOMPARE(QFileDialog::tr("%1 already exists.\nDo you want to replace it?"),
             u"%1 уже существует.\nЗаменить его?"_s);
    QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), u"Печать"_s);
}

// Each service has its own replacement; the one installed last serves until it goes, then the one before
// it; a service destroyed while installed is never given out again.
void MessageServiceTest::replacementsNestAndGoBack()
{
    MessageService *realBoxes = &MessageService::current();
    FileChoiceService *realDialogs = &FileChoiceService::current();
    {
        FakeMessages outer;
        QVERIFY(&MessageService::current() == &outer);
        {
            FakeMessages inner;
            FakeFiles files;
            QVERIFY(&MessageService::current() == &inner);
            QVERIFY(&FileChoiceService::current() == &files);
        }
        QVERIFY(&MessageService::current() == &outer);
        QVERIFY(&FileChoiceService::current() == realDialogs);
    }
    QVERIFY(&MessageService::current() == realBoxes);

    auto stray = std::make_unique<FileChoiceService>();
    QVERIFY(FileChoiceService::install(stray.get()) == nullptr);
    QVERIFY(&FileChoiceService::current() == stray.get());
    stray.reset();
    QVERIFY(&FileChoiceService::current() == realDialogs);
    QVERIFY(FileChoiceService::install(nullptr) == nullptr);
}

QTEST_MAIN(MessageServiceTest)
#include "tst_messageservice.moc"
