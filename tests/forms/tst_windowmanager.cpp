#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/WindowSet.h"
#include "support/RegisterFixture.h"
#include "app/ApplicationIdentity.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

// The windows under a real X11 window manager: the titles it shows and the outer sizes it gives, read back
// from the window manager's own properties with xprop and xwininfo. Skipped unless DISPLAY names a display
// on which a window manager runs and both tools are installed; elsewhere the windows are never framed.

namespace {

bool tool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Looked up before the application object exists, to choose the platform.
bool windowManagerRunning()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display || !tool("xprop") || !tool("xwininfo"))
        return false;
    FILE *pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r");
    if (!pipe)
        return false;
    char line[256] = {};
    const bool found = std::fgets(line, sizeof line, pipe) && std::strstr(line, "window id");
    pclose(pipe);
    return found;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString id(const QWidget *window)
{
    return QString::number(window->winId());
}

// The title the window manager shows.
QString shownTitle(const QWidget *window)
{
    const QString out = run(u"xprop"_s, {u"-id"_s, id(window), u"-notype"_s, u"_NET_WM_NAME"_s});
    const QRegularExpressionMatch match = QRegularExpression(uR"re(= "(.*)"\s*$)re"_s).match(out);
    return match.hasMatch() ? match.captured(1) : out.trimmed();
}

// The frame as the window manager reports it: the client area as X11 has it, widened by the frame extents.
std::optional<QRect> shownFrame(const QWidget *window)
{
    const QString extents = run(u"xprop"_s, {u"-id"_s, id(window), u"-notype"_s, u"_NET_FRAME_EXTENTS"_s});
    const QRegularExpressionMatch e =
        QRegularExpression(uR"(= (\d+), (\d+), (\d+), (\d+))"_s).match(extents);
    if (!e.hasMatch())
        return std::nullopt;
    const QString info = run(u"xwininfo"_s, {u"-id"_s, id(window)});
    auto field = [&info](const QString &name) {
        return QRegularExpression(name + uR"(:\s+(-?\d+))"_s).match(info).captured(1).toInt();
    };
    const QRect client(field(u"Absolute upper-left X"_s), field(u"Absolute upper-left Y"_s), field(u"Width"_s),
                       field(u"Height"_s));
    return client.marginsAdded(
        QMargins(e.captured(1).toInt(), e.captured(3).toInt(), e.captured(2).toInt(), e.captured(4).toInt()));
}

// Reads the title of the next modal box or dialog once it is on screen, then closes it.
struct ModalWatcher
{
    ModalWatcher()
    {
        whenModal(
            &scope, {},
            [this](QWidget &dialog) {
                title = shownTitle(&dialog);
                qobject_cast<QDialog *>(&dialog)->reject();
            },
            shown);
    }

    std::optional<QString> title;
    bool shown = false;
    QObject scope;
};

// A fresh register with its help text, in the working directory, and the window set over it.
struct Windows
{
    RegisterFixture reg;
    QString previousDir = QDir::currentPath();
    bool entered = QDir::setCurrent(reg.path());
    bool helpWritten = writeHelp();
    WindowSet set{reg.db()};

    ~Windows() { QDir::setCurrent(previousDir); }

    static bool writeHelp()
    {
        QFile help(u"read.me"_s);
        return help.open(QIODevice::WriteOnly) && help.write("help\r\n") > 0;
    }

    Form *form(int number) const
    {
        return QList<Form *>{set.Form1, set.Form2, set.Form3, set.Form4, set.Form5}.at(number - 1);
    }
};

} // namespace

class WindowManagerTest : public QObject
{
    Q_OBJECT
public:
    explicit WindowManagerTest(bool framed) : m_framed(framed) {}

private slots:
    void init();
    void windowsShowTheirCaptionAtTheirOuterSize_data();
    void windowsShowTheirCaptionAtTheirOuterSize();
    void boxesShowTheirTitle_data();
    void boxesShowTheirTitle();

private:
    bool m_framed;
};

void WindowManagerTest::init()
{
    if (!m_framed)
        QSKIP("needs DISPLAY with a running window manager, xprop and xwininfo");
}

void WindowManagerTest::windowsShowTheirCaptionAtTheirOuterSize_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("outerSize");
    QTest::addColumn<std::optional<QPoint>>("position");
    const std::optional<QPoint> centred;
    QTest::newRow("lookup") << 1 << u"Агенство недвижимости"_s << QSize(529, 398) << centred;
    QTest::newRow("register") << 2 << u"Список агенств/посредников"_s << QSize(579, 484) << centred;
    QTest::newRow("selection") << 3 << u"Редактирование выбранного."_s << QSize(544, 375) << centred;
    QTest::newRow("help") << 4 << u"Помощь"_s << QSize(544, 401) << centred;
    QTest::newRow("additional information")
        << 5 << u"Дополнительная информация"_s << QSize(535, 430) << std::optional<QPoint>(QPoint(216, 114));
}

// Each row starts a fresh window set, so every window is shown for the first time, also the lookup window
// before any other one has been framed.
void WindowManagerTest::windowsShowTheirCaptionAtTheirOuterSize()
{
    QFETCH(int, form);
    QFETCH(QString, caption);
    QFETCH(QSize, outerSize);
    QFETCH(std::optional<QPoint>, position);
    Windows set;
    Form *window = set.form(form);

    ModalWatcher unexpected;
    window->showForm();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(shownTitle(window), caption);

    QRect expected(QPoint(0, 0), outerSize);
    if (position)
        expected.moveTopLeft(*position);
    else
        expected.moveCenter(window->screen()->availableGeometry().center());
    // The window manager frames the window after it is mapped; the form then settles at its outer size.
    QTRY_COMPARE_WITH_TIMEOUT(shownFrame(window).value_or(QRect()), expected, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), expected, 5000);
    QCOMPARE(unexpected.title, std::nullopt);
}

void WindowManagerTest::boxesShowTheirTitle_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain message") << 1 << u"Button1"_s << u"Агенство недвижимости"_s;
    QTest::newRow("deletion question") << 3 << u"Button8"_s << u"Удаление данных"_s;
    QTest::newRow("print preview") << 5 << u"Button16"_s << u"Печать"_s;
}

void WindowManagerTest::boxesShowTheirTitle()
{
    QFETCH(int, form);
    QFETCH(QString, button);
    QFETCH(QString, title);
    Windows set;
    Form *window = set.form(form);
    window->showForm();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    ModalWatcher watcher;
    window->findChild<QPushButton *>(button)->click();
    QCOMPARE(watcher.title.value_or(u"(no box shown)"_s), title);
}

int main(int argc, char *argv[])
{
    const bool framed = windowManagerRunning();
    if (framed)
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ApplicationIdentity::apply();
    WindowManagerTest test(framed);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowmanager.moc"
