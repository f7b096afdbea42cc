#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The encodings a list file of the register is read and written in: UTF-8 and the three single-byte
// Cyrillic ones spreadsheets still save. Names are QStringDecoder's.
namespace ListEncoding {
struct Choice
{
    QByteArray name;
    QString label; // what the operator is shown
};
inline constexpr const char *utf8 = "UTF-8";
inline constexpr const char *windows1251 = "windows-1251";
inline constexpr const char *koi8r = "KOI8-R";
inline constexpr const char *cp866 = "IBM866";

const QList<Choice> &choices();
bool startsWithBom(const QByteArray &bytes);
// The encoding of a sample from the start of a file, as uchardet reads it, narrowed to the choices: a BOM
// or plain ASCII is UTF-8; an answer outside the choices gives UTF-8 when the sample is valid UTF-8 and
// Windows-1251 otherwise.
QByteArray detect(const QByteArray &sample);
} // namespace ListEncoding
