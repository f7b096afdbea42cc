/*
 * Keeps the region and area code for reading phone numbers in the program's settings. What saved()
 * reads back goes through fromTyped(), the same check as typed text, so a region the phone number
 * library doesn't support never comes out of the settings.
 */
#include "store/numbers/NumberPlan.h"

#include <QLocale>
#include <QSettings>
#include <phonenumbers/phonenumberutil.h>
#include <set>
#include <string>

using namespace Qt::StringLiterals;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

const QString regionKey = u"numbers/region"_s;
const QString areaCodeKey = u"numbers/areaCode"_s;

bool knownRegion(const QString &region)
{
    return region.size() == 2 && NumberPlan::regions().contains(region);
}

QString defaultRegion()
{
    const QString territory = QLocale::territoryToCode(QLocale::system().territory());
    return knownRegion(territory) ? territory : u"RU"_s;
}

} // namespace

NumberPlan NumberPlan::saved()
{
    const QSettings settings;
    const std::optional<NumberPlan> plan =
        fromTyped(settings.value(regionKey).toString(), settings.value(areaCodeKey).toString());
    // An absent or unknown region drops the saved area code too: 495 means nothing under another
    // region's plan.
    return plan ? *plan : NumberPlan{defaultRegion(), {}};
}

void NumberPlan::save() const
{
    QSettings settings;
    settings.setValue(regionKey, region);
    settings.setValue(areaCodeKey, areaCode);
}

QStringList NumberPlan::regions()
{
    // The library is asked once, and std::set hands the codes over already sorted.
    static const QStringList known = [] {
        std::set<std::string> codes;
        PhoneNumberUtil::GetInstance()->GetSupportedRegions(&codes);
        QStringList list;
        for (const std::string &code : codes)
            list.append(QString::fromStdString(code));
        return list;
    }();
    return known;
}

std::optional<NumberPlan> NumberPlan::fromTyped(const QString &region, const QString &areaCode)
{
    const QString upper = region.trimmed().toUpper();
    if (!knownRegion(upper))
        return std::nullopt;
    QString digits;
    // Brackets, spaces and dashes fall away: "(495)" gives "495".
    for (const QChar c : areaCode) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return NumberPlan{upper, digits};
}

// NumberEntries compares this text with the plan noted in the register, so a change of its format
// makes followNumberPlan() read every row again.
QString NumberPlan::text() const
{
    return areaCode.isEmpty() ? region : region + u' ' + areaCode;
}
