/*
 * Shows six forms in turn under an optionally enlarged application font and measures the named
 * widgets inside each form's client area. Labels and buttons are checked for text width and
 * height, and widgets not hidden within the form for lying inside the client rectangle. Misfits
 * are gathered as text and asserted once after the last form, so one run can report several.
 */
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "forms/WindowSet.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QList<Form *> formsOf(WindowSet &windows)
{
    return {windows.Form1, windows.Form2, windows.Form3, windows.Form4, windows.Form5, windows.Form6};
}

// The room a control gives its caption.
int textRoom(QWidget *control)
{
    // A positive indent is taken off once, a zero or negative one not at all: contents 100 wide
    // with margin 2 and indent 5 leave 91.
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->contentsRect().width() - 2 * label->margin() - (label->indent() > 0 ? label->indent() : 0);
    QStyleOptionButton option;
    option.initFrom(control);
    const int margin = control->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, control);
    return control->width() - margin;
}

QString captionOf(QWidget *control)
{
    if (auto *label = qobject_cast<QLabel *>(control))
        return label->text();
    // The cast result is used unchecked, so callers must pass a label or a button; the test
    // filters for these first.
    return qobject_cast<QAbstractButton *>(control)->text();
}

} // namespace

// The windows keep their designed layout on high-density screens (ctest runs this at QT_SCALE_FACTOR 1, 1.5
// and 2) and with the system font a step larger: every caption fits its control, and every control lies
// inside the window's client area below the menu bar.
class TextFitTest : public QObject
{
    Q_OBJECT
private slots:
    void captionsFitAndNothingIsCut_data();
    void captionsFitAndNothingIsCut();
};

void TextFitTest::captionsFitAndNothingIsCut_data()
{
    // Name and type must match the QFETCH in the test body, which looks the value up by them.
    QTest::addColumn<int>("fontStep");
    QTest::newRow("system font") << 0;
    QTest::newRow("system font a step larger") << 1;
    QTest::newRow("system font two steps larger") << 2;
}

void TextFitTest::captionsFitAndNothingIsCut()
{
    QFETCH(int, fontStep);
    const QFont systemFont = QApplication::font();
    QFont larger = systemFont;
    larger.setPointSizeF(systemFont.pointSizeF() + fontStep);
    QApplication::setFont(larger);
    // Runs on every exit, including the early return of a failed QVERIFY; otherwise the next row
    // would add its step to an already enlarged font.
    const auto restore = qScopeGuard([&systemFont] { QApplication::setFont(systemFont); });

    RegisterFixture reg;
    FakeMessages messages;
    WindowSet windows(reg.db());
    QStringList faults;
    for (Form *form : formsOf(windows)) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Mapped into form coordinates, like each control's rectangle below, so the two can be
        // compared even for nested controls.
        const QRect client(form->client()->mapTo(form, QPoint(0, 0)), form->client()->size());
        const QList<QWidget *> controls = form->client()->findChildren<QWidget *>();
        for (QWidget *control : controls) {
            // Qt gives internal helper widgets names starting with "qt_"; these and unnamed
            // children are not measured.
            if (control->objectName().isEmpty() || control->objectName().startsWith(u"qt_"_s))
                continue;
            if (qobject_cast<QLabel *>(control) || qobject_cast<QAbstractButton *>(control)) {
                const QString caption = captionOf(control);
                const int needed = control->fontMetrics().horizontalAdvance(caption.trimmed());
                if (needed > textRoom(control))
                    faults.append(u"%1.%2 «%3»: %4 > %5"_s.arg(form->objectName(), control->objectName(), caption)
                                      .arg(needed)
                                      .arg(textRoom(control)));
                // One pixel of overshoot is tolerated: 17 px text passes in a 16 px control, 18 px
                // does not.
                if (control->fontMetrics().height() > control->height() + 1)
                    faults.append(u"%1.%2: %3 px high text in %4 px"_s.arg(form->objectName(), control->objectName())
                                      .arg(control->fontMetrics().height())
                                      .arg(control->height()));
            }
            const QRect place(control->mapTo(form, QPoint(0, 0)), control->size());
            // Controls hidden within the form skip this check, though their captions were still
            // measured above.
            if (control->isVisibleTo(form) && !client.contains(place))
                faults.append(u"%1.%2 cut by the window's edge"_s.arg(form->objectName(), control->objectName()));
        }
        form->hide();
    }
    QVERIFY2(faults.isEmpty(), qPrintable(u"\n"_s + faults.join(u'\n')));
}

QTEST_MAIN(TextFitTest)
#include "tst_textfit.moc"
