/*
 * Shows the text of read.me in a read-only box that fills the window. Each FormShow reads the file
 * again through readHelpFile, decodes it with helpText, picks a wrap mode to suit the longest word
 * and then sets the text. When reading fails, the reason is shown in a message and the box keeps
 * what it had. The path is relative, so the file is looked for in the process's current directory.
 */
#include "forms/Unit4.h"

#include "widgets/LineEnds.h"
#include "widgets/Look.h"
#include "widgets/MessageService.h"
#include "widgets/NamedColors.h"

#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Why a file of this kind is no help file.
QString notRegularFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return u"это каталог, а не обычный файл."_s;
    if (S_ISFIFO(mode))
        return u"это именованный канал, а не обычный файл."_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"это устройство, а не обычный файл."_s;
    if (S_ISSOCK(mode))
        return u"это сокет, а не обычный файл."_s;
    return u"это не обычный файл."_s;
}

// Unicode of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are А to я in order.
constexpr char16_t Cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Qt lays out a run of text with no break in it in time that grows with the square of its length; past
// this length a word is broken anywhere instead.
constexpr qsizetype LongestWrappedWord = 1000;

// Counts characters since the last white space and stops at the first run over the limit: 1000 in
// a row are accepted, the 1001st returns true. Line ends are white space and reset the count;
// empty text gives false.
bool hasLongWord(const QString &text)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > LongestWrappedWord)
            return true;
    }
    return false;
}

} // namespace

TForm4::TForm4(QWidget *parent) : Form(parent)
{
    setObjectName(u"Form4"_s);
    setWindowTitle(u"Помощь"_s);
    setColor(NamedColors::navy);

    Memo1 = new QPlainTextEdit(client());
    Memo1->setObjectName(u"Memo1"_s);
    Memo1->setFrameShape(QFrame::NoFrame);
    Look::setColor(Memo1, NamedColors::navy);
    Look::setTextColor(Memo1, NamedColors::aqua);
    Memo1->setFont(Look::uiFont(11, true));
    Memo1->setReadOnly(true);
    // Text can be selected and copied by mouse or keyboard, but not changed.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    nameControl(Memo1, windowTitle());
    auto *layout = new QVBoxLayout(client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
    Memo1->setFocus();

    menuBar()->setObjectName(u"MainMenu1"_s);
    N1 = addCommand(menuBar(), u"N1"_s, u"Закрыть (Ctrl+Z)"_s, Qt::CTRL | Qt::Key_Z, [this] { N1Click(); });

    setOuterSize(544, 401);
}

void TForm4::FormShow()
{
    QString failure;
    const std::optional<QByteArray> bytes = readHelpFile(u"read.me"_s, &failure);
    if (!bytes) {
        MessageService::current().error(this, u"Не удаётся открыть файл \"read.me\": %1"_s.arg(failure));
        return;
    }
    const QString text = helpText(*bytes);
    // The mode is set before the text, so that a very long word is never laid out by word
    // boundaries first.
    Memo1->setWordWrapMode(hasLongWord(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    Memo1->setPlainText(text);
}

std::optional<QByteArray> TForm4::readHelpFile(const QString &path, QString *failure)
{
    // Opened without waiting, so that a pipe or a device in its place cannot hold the window; anything
    // but a regular file is not read.
    const QByteArray name = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops a terminal
    // opened here from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info {};
    // The kind is checked on the open descriptor rather than by path, so the file checked is the
    // file read.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // errno is saved before later calls can change it. Zero means the open itself succeeded,
        // as it does for a directory, which fails only the regular file test.
        const int error = fd < 0 ? errno : 0;
        // Opening a socket fails with ENXIO and leaves no descriptor to examine, so its kind is
        // asked for by path. If that fails too, the mode is set to 0, which leads to the "not
        // found" reason below.
        if (fd >= 0)
            ::close(fd);
        else if (error == ENXIO && ::stat(name.constData(), &info) != 0)
            info.st_mode = 0;
        if (error == EACCES || error == EPERM)
            *failure = u"нет права на чтение файла."_s;
        else if ((error == 0 || error == ENXIO) && info.st_mode != 0)
            *failure = notRegularFile(info.st_mode);
        else if (error == ENOENT || error == ENOTDIR || error == ENXIO || error == ELOOP)
            *failure = u"файл не найден."_s;
        else
            *failure = u"файл не читается (%1)."_s.arg(QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    QFile file;
    // On success the QFile owns the descriptor and closes it on every return below; on failure it
    // is closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *failure = u"файл не читается (%1)."_s.arg(file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll gives no sign of failure in its result, so the error state is tested. An empty file
    // is no error and returns empty bytes, not nullopt.
    if (file.error() != QFileDevice::NoError) {
        *failure = u"файл не читается (%1)."_s.arg(file.errorString());
        return std::nullopt;
    }
    return bytes;
}

void TForm4::N1Click()
{
    close();
}

QString TForm4::helpText(QByteArrayView bytes)
{
    // A Qt that does not know the code page gives an invalid decoder, and the program's own table
    // is used instead. Line ends are converted on both paths.
    QStringDecoder decoder("windows-1251");
    return LineEnds::toShown(decoder.isValid() ? decoder.decode(bytes) : decodeCp1251(bytes));
}

// Each byte becomes exactly one character, so the text is sized once and filled completely. For
// example, 0xBF takes the last table entry, 0xBF - 0x80 = 63, and 0xC1 gives 0x0410 + 1 = 0x0411,
// the letter Б.
QString TForm4::decodeCp1251(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative and pass the
        // ASCII test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            *out++ = QChar(char16_t(byte));
        else if (byte < 0xC0)
            *out++ = QChar(Cp1251High[byte - 0x80]);
        else
            *out++ = QChar(char16_t(0x0410 + (byte - 0xC0)));
    }
    return text;
}
