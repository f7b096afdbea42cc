/*
 * Offers the encodings of list files and guesses which of them a sample is in. detect() goes from
 * the surest sign to the weakest: a BOM, then the answer of uchardet, then whether the bytes are
 * valid UTF-8, with Windows-1251 for what remains.
 */
#include "store/lists/ListEncoding.h"

#include <QStringDecoder>
#include <memory>
#include <uchardet.h>

using namespace Qt::StringLiterals;

namespace ListEncoding {

const QList<Choice> &choices()
{
    static const QList<Choice> list{{utf8, u"UTF-8"_s},
                                    {windows1251, u"Windows-1251"_s},
                                    {koi8r, u"KOI8-R"_s},
                                    {cp866, u"CP866 (DOS)"_s}};
    return list;
}

bool startsWithBom(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

namespace {

bool validUtf8(const QByteArray &sample)
{
    // A sample cut in the middle of a character is still UTF-8: up to three bytes of the end are left out.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // Bytes of the form 10xxxxxx are dropped from the end, then the lead byte before them. A
    // complete last character goes too, which only leaves it unchecked. An empty sample counts as
    // valid.
    qsizetype end = sample.size();
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(sample[end - 1]) & 0xC0) == 0x80; ++back)
        --end;
    if (end > 0 && static_cast<unsigned char>(sample[end - 1]) >= 0xC0)
        --end;
    (void)decoder(QByteArrayView(sample).first(end));
    return !decoder.hasError();
}

} // namespace

QByteArray detect(const QByteArray &sample)
{
    if (startsWithBom(sample))
        return utf8;
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                           &uchardet_delete);
    QByteArray found;
    if (detector && uchardet_handle_data(detector.get(), sample.constData(), size_t(sample.size())) == 0) {
        // The charset can be asked for only after the data is ended. The name is copied, because
        // the detector owns it.
        uchardet_data_end(detector.get());
        found = QByteArray(uchardet_get_charset(detector.get())).toUpper();
    }
    // ASCII reads the same in UTF-8. A charset outside the choices, or no answer, falls through to
    // the check at the end.
    if (found == "UTF-8" || found == "ASCII")
        return utf8;
    if (found == "WINDOWS-1251")
        return windows1251;
    if (found == "KOI8-R")
        return koi8r;
    if (found == "IBM866")
        return cp866;
    return validUtf8(sample) ? QByteArray(utf8) : QByteArray(windows1251);
}

} // namespace ListEncoding
