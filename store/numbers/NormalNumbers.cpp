#include "store/numbers/NormalNumbers.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <string>

using namespace Qt::StringLiterals;
using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

// The library reads no more of a number than this; a longer piece is no number, and is not converted.
constexpr qsizetype longestPiece = 250;

bool isSpace(QChar c)
{
    return c.unicode() <= 32 || c.isSpace();
}

QStringView trimmed(QStringView piece)
{
    while (!piece.isEmpty() && isSpace(piece.front()))
        piece = piece.mid(1);
    while (!piece.isEmpty() && isSpace(piece.back()))
        piece.chop(1);
    return piece;
}

bool validForm(const std::string &text, const std::string &region, std::string *form)
{
    const PhoneNumberUtil &util = *PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util.Parse(text, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR || !util.IsValidNumber(number))
        return false;
    util.Format(number, PhoneNumberUtil::E164, form);
    return true;
}

// The international form of one piece of a field, or empty.
QString pieceForm(QStringView piece, const std::string &region, const std::string &areaCode)
{
    // Words after the number ("доб" before an extension cut off by a '.') are no part of it.
    while (!piece.isEmpty() && !piece.back().isDigit())
        piece.chop(1);
    piece = trimmed(piece);
    if (piece.isEmpty() || piece.size() > longestPiece)
        return {};
    const std::string text = piece.toString().toStdString();
    std::string form;
    if (validForm(text, region, &form))
        return QString::fromStdString(form);
    // "00" is how most of the world dials abroad, also where the region's own prefix is another.
    if (piece.startsWith(u"00"_s) && validForm("+" + text.substr(2), region, &form))
        return QString::fromStdString(form);
    if (!areaCode.empty() && !piece.startsWith(u'+') && validForm(areaCode + " " + text, region, &form))
        return QString::fromStdString(form);
    return {};
}

} // namespace

QStringList NormalNumbers(QStringView field, const NumberPlan &plan)
{
    QStringList forms;
    const std::string region = plan.region.toStdString();
    const std::string areaCode = plan.areaCode.toStdString();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= field.size(); ++i) {
        if (i < field.size() && field[i] != u',' && field[i] != u'.')
            continue;
        const QString form = pieceForm(field.mid(start, i - start), region, areaCode);
        if (!form.isEmpty() && !forms.contains(form))
            forms.append(form);
        start = i + 1;
    }
    return forms;
}

QString NormalNumber(QStringView number, const NumberPlan &plan)
{
    return pieceForm(number, plan.region.toStdString(), plan.areaCode.toStdString());
}
