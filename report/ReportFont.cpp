/*
 * Settles the one typeface and size that report text is measured in.
 */
#include "report/ReportFont.h"

#include <QFontDatabase>

using namespace Qt::StringLiterals;

QString ReportFont::family()
{
    // Looked up on the first call and kept until the program ends.
    static const QString chosen = QFontDatabase::hasFamily(u"Arial"_s) ? u"Arial"_s : u"Liberation Sans"_s;
    return chosen;
}

QFont ReportFont::font(bool bold)
{
    QFont font(family());
    font.setPointSizeF(10);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}
