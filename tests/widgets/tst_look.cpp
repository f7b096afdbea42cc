/*
 * Checks fonts and colours by their result rather than by the settings: the font that Qt actually
 * resolved, and the pixels of a rendered form. Control colours are set through Look on children of
 * a Form, and the client area is then grabbed as an image and sampled.
 */
#include "widgets/Form.h"
#include "widgets/Look.h"
#include "widgets/NamedColors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

class LookTest : public QObject
{
    Q_OBJECT

private slots:
    void uiFontsResolveToChosenFamily_data();
    void uiFontsResolveToChosenFamily();
    void coloursArePainted_data();
    void coloursArePainted();
};

void LookTest::uiFontsResolveToChosenFamily_data()
{
    QTest::addColumn<int>("pixelHeight");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("window font, 11 px") << 11 << false << false;
    QTest::newRow("bold, 13 px") << 13 << true << false;
    QTest::newRow("bold italic, 16 px") << 16 << true << true;
    QTest::newRow("21 px") << 21 << false << false;
}

// A family the font database does not have would be silently replaced by fontconfig's own choice.
void LookTest::uiFontsResolveToChosenFamily()
{
    QFETCH(int, pixelHeight);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QVERIFY(QFontDatabase::families().contains(Look::uiFamily()));
    // QFontInfo describes the font that was really matched, whereas QFont would only repeat what
    // was asked for.
    const QFontInfo info(Look::uiFont(pixelHeight, bold, italic));
    QCOMPARE(info.family(), Look::uiFamily());
    QCOMPARE(info.pixelSize(), pixelHeight);
    QCOMPARE(info.bold(), bold);
    QCOMPARE(info.italic(), italic);
}

void LookTest::coloursArePainted_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("text");
    QTest::newRow("aqua label on black") << u"label"_s << NamedColors::black << NamedColors::aqua;
    QTest::newRow("lime label on green") << u"label"_s << NamedColors::green << NamedColors::lime;
    QTest::newRow("lime edit, black text") << u"edit"_s << NamedColors::lime << NamedColors::black;
    QTest::newRow("silver edit, blue text") << u"edit"_s << NamedColors::silver << NamedColors::blue;
}

// The face is read where no text is drawn; the text colour must appear among the glyph pixels.
void LookTest::coloursArePainted()
{
    QFETCH(QString, control);
    QFETCH(QColor, face);
    QFETCH(QColor, text);
    Form form;
    form.setOuterSize(529, 398);
    form.setColor(NamedColors::navy);
    // The cast gives both branches one pointer type, which the conditional operator needs. The
    // label takes its text on creation; the edit gets the same text just below.
    QWidget *widget = control == u"label"_s
                          ? static_cast<QWidget *>(form.addLabel(u"Label1"_s, {8, 8, 300, 40}, u"ММММ"_s))
                          : form.addEdit(u"Edit1"_s, {8, 8, 300, 40});
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(u"ММММ"_s);
    // Large bold letters have strokes wide enough to contain pixels of the pure text colour. Thin
    // ones might show only blended edge pixels, and the search below compares exactly.
    widget->setFont(Look::uiFont(21, true));
    Look::setColor(widget, face);
    Look::setTextColor(widget, text);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QImage client = form.client()->grab().toImage();
    // The point (400, 100) lies outside the control, which ends near x 308 and y 48, so it shows
    // the form's own colour.
    QCOMPARE(client.pixelColor(400, 100), NamedColors::navy);
    // The control's geometry is relative to the client area, so it can cut the control straight
    // out of the grabbed image.
    const QImage image = client.copy(widget->geometry());
    // For a control of 300x40 this is the pixel (280, 20), to the right of the short left-aligned
    // text and inside the border.
    QCOMPARE(image.pixelColor(image.width() - 20, image.height() / 2), face);
    bool textFound = false;
    // Searches the left half, where the text starts, and both loops stop at the first exact match.
    for (int x = 0; x < image.width() / 2 && !textFound; ++x) {
        for (int y = 0; y < image.height() && !textFound; ++y)
            textFound = image.pixelColor(x, y) == text;
    }
    QVERIFY(textFound);
}

QTEST_MAIN(LookTest)
#include "tst_look.moc"
