#include "store/PhoneRules.h"

using namespace Qt::StringLiterals;

namespace {

template <typename Char> bool isNumberSeparator(Char c)
{
    return c == Char(',') || c == Char('.');
}

// The matching rule over any string view type, so the search pass can run it on the store's UTF-8
// bytes: a separator or the ends of the key are ASCII, so byte positions decide exactly as characters do.
template <typename View> bool matchWholeEntry(View stored, View typed)
{
    if (stored.empty() || typed.empty())
        return false;
    const size_t length = typed.size();
    for (size_t p = stored.find(typed); p != View::npos; p = stored.find(typed, p + 1)) {
        const bool startsEntry = p == 0 || isNumberSeparator(stored[p - 1]);
        const bool endsEntry = p + length == stored.size() || isNumberSeparator(stored[p + length]);
        if (startsEntry && endsEntry)
            return true;
    }
    return false;
}

std::u16string_view view16(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

} // namespace

QString StripDigitSeparators(QStringView text)
{
    QString key;
    key.reserve(text.size());
    for (QChar c : text) {
        if (c != u'-' && c != u' ')
            key.append(c);
    }
    return key;
}

QStringView TrimControl(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

QString CharAtPosition(QStringView text, qsizetype position)
{
    if (position < 1 || position > text.size())
        return {};
    return text.sliced(position - 1, 1).toString();
}

bool MatchPhoneList(QStringView storedKey, QStringView typedKey)
{
    return matchWholeEntry(view16(storedKey), view16(typedKey));
}

bool MatchPhoneList(std::string_view storedKey, std::string_view typedKey)
{
    return matchWholeEntry(storedKey, typedKey);
}

QString LongestEntry(QStringView typedKey)
{
    QStringView longest;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= typedKey.size(); ++i) {
        if (i == typedKey.size() || typedKey[i] == u',' || typedKey[i] == u'.') {
            if (i - start > longest.size())
                longest = typedKey.sliced(start, i - start);
            start = i + 1;
        }
    }
    // An empty piece is an empty text, never a null one, which SQL would take for no value at all.
    return longest.isEmpty() ? u""_s : longest.toString();
}
