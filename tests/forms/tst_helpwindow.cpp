/*
 * Drives the help window against a real read.me: each windowed test arranges what stands at that
 * path in a fresh register directory, shows the form and compares the memo's text and the messages
 * raised. HelpWindow makes that directory the current one before it builds the windows, and
 * restores the old one in its destructor. The form reads the file when it goes from hidden to
 * shown, so a test that wants new bytes loaded writes them, closes the form and shows it again.
 * One test needs no window and checks the Windows-1251 decoding against Qt's own decoder.
 */
#include "forms/Unit4.h"
#include "forms/WindowSet.h"
#include "support/FakeMessages.h"
#include "support/RegisterFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The window set over a fresh register whose directory is the working directory, as at start-up.
struct HelpWindow
{
    // Declared before the windows and so destroyed after them, because they are built over the
    // database it hands out.
    RegisterFixture reg;
    // Read while the members are initialised, before the constructor's body changes the directory.
    QString previousDir = QDir::currentPath();
    std::unique_ptr<WindowSet> windows;
    // Borrowed from the window set, so it is valid only while windows holds that set.
    TForm4 *form = nullptr;
    FakeMessages messages;

    HelpWindow()
    {
        QDir::setCurrent(reg.path());
        windows = std::make_unique<WindowSet>(reg.db());
        form = windows->Form4;
    }
    ~HelpWindow() { QDir::setCurrent(previousDir); }

    // Truncate replaces the whole content, and the file is closed by the time the method returns.
    // By default a failed QVERIFY marks the test as failed but leaves only this helper, so the
    // caller runs on.
    void write(const QByteArray &bytes)
    {
        QFile file(reg.path() + u"/read.me"_s);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void remove() { QVERIFY(QFile::remove(reg.path() + u"/read.me"_s)); }

    void show()
    {
        form->showForm();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    void closeByMenu()
    {
        // The key goes to the memo, which has to let the window's command have Ctrl+Z instead of
        // taking it as undo.
        QTest::keyClick(form->Memo1, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!form->isVisible());
    }
    QString text() const { return form->Memo1->toPlainText(); }
};

} // namespace

class HelpWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsFile_data();
    void loadsFile();
    void missingFileKeepsOldText();
    void notARegularFileIsNamed_data();
    void notARegularFileIsNamed();
    void rereadsOnlyWhenShownAgain();
    void ownTableAgreesWithTheCodePage();
    void anyBytesShowWithoutFailing();
    void memoFillsWindowAndIsReadOnly();
};

void HelpWindowTest::loadsFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("lone LF") << QByteArray("one\ntwo\n\nthree") << QStringList{u"one"_s, u"two"_s, QString(), u"three"_s};
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QStringList{u"one"_s, u"two"_s, QString()};
    QTest::newRow("lone CR") << QByteArray("one\rtwo") << QStringList{u"one"_s, u"two"_s};
    // LF ends "one" and the CR after it ends an empty line, which makes three lines; only CR
    // followed by LF counts as one end.
    QTest::newRow("LF CR is two ends") << QByteArray("one\n\rtwo") << QStringList{u"one"_s, QString(), u"two"_s};
    QTest::newRow("empty") << QByteArray() << QStringList{QString()};
    // ё, Ё and № lie outside the unbroken run of letters from 0xC0 to 0xFF, so shifting that run
    // alone would not decode this row.
    QTest::newRow("Cyrillic in CP1251")
        << QByteArray("\xcf\xee\xec\xee\xf9\xfc \xb8\xa8 \xb9\r\n\xc0\xe3\xe5\xed\xf1\xf2\xe2\xee")
        << QStringList{u"Помощь ёЁ №"_s, u"Агенство"_s};
    QTest::newRow("spaces kept") << QByteArray("  a \t\n") << QStringList{u"  a \t"_s, QString()};
}

void HelpWindowTest::loadsFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    HelpWindow w;
    w.write(bytes);
    w.show();
    // Splitting an empty text gives one empty string, which is why the "empty" row expects one
    // line and not none.
    QCOMPARE(w.text().split(u'\n'), lines);
    QCOMPARE(w.form->Memo1->blockCount(), lines.size());
    QVERIFY(w.messages.shown().isEmpty());
}

// Three showings in a row: no file and an empty memo, a file that loads, then the file gone with
// its text still in place.
void HelpWindowTest::missingFileKeepsOldText()
{
    HelpWindow w;
    w.show();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(w.messages.texts().first().contains(u"read.me"_s));
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.text(), QString());

    w.write("first");
    w.closeByMenu();
    w.show();
    QCOMPARE(w.text(), u"first"_s);

    w.remove();
    // Without this the error of the first showing would be counted again below.
    w.messages.clear();
    w.closeByMenu();
    w.show();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error).size(), 1);
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.text(), u"first"_s);
}

void HelpWindowTest::notARegularFileIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"missing"_s << u"файл не найден."_s;
    QTest::newRow("named pipe with no writer") << u"pipe"_s << u"это именованный канал, а не обычный файл."_s;
    QTest::newRow("directory") << u"directory"_s << u"это каталог, а не обычный файл."_s;
    QTest::newRow("device") << u"device"_s << u"это устройство, а не обычный файл."_s;
    QTest::newRow("socket") << u"socket"_s << u"это сокет, а не обычный файл."_s;
    QTest::newRow("no right to read") << u"unreadable"_s << u"нет права на чтение файла."_s;
}

// Whatever stands in the file's place, the window opens at once, says in Russian what it is and keeps its text.
void HelpWindowTest::notARegularFileIsNamed()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == u"unreadable"_s && geteuid() == 0)
        QSKIP("the superuser reads any file");
    HelpWindow w;
    // Loaded first so that the last check can tell a text that was kept from a memo that was
    // emptied.
    w.write("before");
    w.show();
    w.closeByMenu();
    // The name has to be free, since mkfifo, mkdir, link and bind all fail on a path that exists.
    w.remove();
    const QByteArray path = QFile::encodeName(w.reg.path() + u"/read.me"_s);
    int socket = -1;
    // Captures by reference because the descriptor is assigned later; it also closes the socket
    // when a failed check returns early.
    const auto closeSocket = qScopeGuard([&socket] {
        if (socket >= 0)
            ::close(socket);
    });
    // Opening a pipe for reading normally blocks until a writer comes, so a window that simply
    // opened it would hang here. The "missing" row matches no branch and leaves the path empty.
    if (kind == u"pipe"_s)
        QCOMPARE(mkfifo(path.constData(), 0600), 0);
    else if (kind == u"directory"_s)
        QVERIFY(QDir().mkdir(w.reg.path() + u"/read.me"_s));
    else if (kind == u"device"_s)
        QVERIFY(QFile::link(u"/dev/null"_s, w.reg.path() + u"/read.me"_s));
    else if (kind == u"socket"_s) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves room for the terminating zero, which the zeroed address
        // already holds.
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socket >= 0);
        // Binding is enough to create the socket's file; nobody needs to listen on it.
        QCOMPARE(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    }
    else if (kind == u"unreadable"_s) {
        w.write("secret");
        QVERIFY(QFile::setPermissions(QString::fromLocal8Bit(path), QFile::WriteOwner));
    }
    w.messages.clear();
    w.show();
    QCOMPARE(w.messages.texts(FakeMessages::Kind::Error),
             QStringList{u"Не удаётся открыть файл \"read.me\": "_s + reason});
    QVERIFY(w.form->isVisible());
    QCOMPARE(w.text(), u"before"_s);
}

void HelpWindowTest::rereadsOnlyWhenShownAgain()
{
    HelpWindow w;
    w.write("old");
    w.show();
    w.write("new while shown");
    w.form->showForm(); // already visible: only brought to the front
    QCOMPARE(w.text(), u"old"_s);

    w.closeByMenu();
    // Closing neither clears the memo nor picks up the bytes written while the window was shown.
    QCOMPARE(w.text(), u"old"_s);
    w.write("\xed\xee\xe2\xfb\xe9"); // "новый"
    w.show();
    QCOMPARE(w.text(), u"новый"_s);
}

void HelpWindowTest::ownTableAgreesWithTheCodePage()
{
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        QSKIP("this Qt has no Windows-1251 decoder to compare with");
    QByteArray every;
    for (int byte = 0; byte < 256; ++byte)
        every.append(char(byte));
    const QString ours = TForm4::decodeCp1251(every);
    const QString theirs = decoder.decode(every);
    // One character per byte; this also keeps the indexing of our text below within range.
    QCOMPARE(ours.size(), 256);
    for (int byte = 0; byte < 256; ++byte)
        QVERIFY2(ours[byte] == theirs[byte], qPrintable(u"byte %1"_s.arg(byte, 2, 16)));
}

void HelpWindowTest::anyBytesShowWithoutFailing()
{
    HelpWindow w;
    QByteArray bytes;
    // 7919 is odd, so i * 7919 runs through all 256 byte values before it repeats; 4096 steps give
    // each value 16 times, zero and the line ends included.
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 7919) % 256));
    bytes.append(QByteArray(2 * 1024 * 1024, 'x')); // one long line of 2 MiB
    w.write(bytes);
    w.show();
    QVERIFY(w.messages.shown().isEmpty());
    QVERIFY(w.text().size() > 2 * 1024 * 1024);
    QVERIFY(w.text().endsWith(u"xxxx"_s));
}

void HelpWindowTest::memoFillsWindowAndIsReadOnly()
{
    HelpWindow w;
    w.write("\xd1\xf2\xf0\xee\xea\xe0"); // "Строка"
    w.show();
    QCOMPARE(w.form->Memo1->geometry(), w.form->client()->rect());
    w.form->setOuterSize(700, 500);
    // Retried because the memo may follow the new window size only after events are processed.
    QTRY_COMPARE(w.form->Memo1->geometry(), w.form->client()->rect());
    QCOMPARE(QApplication::focusWidget(), w.form->Memo1);

    // Typing and Backspace must leave the text alone, while selecting it still works.
    QTest::keyClicks(w.form->Memo1, u"abc"_s);
    QTest::keyClick(w.form->Memo1, Qt::Key_Backspace);
    QCOMPARE(w.text(), u"Строка"_s);
    w.form->Memo1->selectAll();
    QCOMPARE(w.form->Memo1->textCursor().selectedText(), u"Строка"_s);
}

QTEST_MAIN(HelpWindowTest)
#include "tst_helpwindow.moc"
