/*
 * Folds text for comparison and finds where a prefix's range ends; sortKey() folds the case first,
 * so replacing the small ё covers the capital too.
 */
#include "store/TextFold.h"

#include <QList>

namespace TextFold {

// Never a null text: a null binds as SQL NULL, which equals nothing.
static QString nonNull(QString text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QString caseFolded(QStringView text)
{
    return nonNull(text.toString().toCaseFolded());
}

QString sortKey(QStringView text)
{
    QString key = caseFolded(text);
    key.replace(QChar(u'ё'), QChar(u'е'));
    return nonNull(key);
}

QString prefixEnd(const QString &prefix)
{
    QList<uint> codes = prefix.toUcs4();
    while (!codes.isEmpty()) {
        uint last = codes.takeLast();
        // "аб" ends at "ав"; a last code of 0x10FFFF has no successor, so it is dropped and the
        // one before it raised.
        if (last < 0x10FFFF) {
            ++last;
            // Surrogates are no characters, so 0xD7FF is followed by 0xE000.
            if (last >= 0xD800 && last <= 0xDFFF)
                last = 0xE000;
            codes.append(last);
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), codes.size());
        }
    }
    return {};
}

} // namespace TextFold
