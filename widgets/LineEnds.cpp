/*
 * Converts line ends both ways; toShown replaces CR LF first, or each pair would become two lines.
 */
#include "widgets/LineEnds.h"

using namespace Qt::StringLiterals;

namespace LineEnds {

QString toShown(QString stored)
{
    stored.replace(u"\r\n"_s, u"\n"_s);
    stored.replace(u'\r', u'\n');
    return stored;
}

QString toStored(QString shown)
{
    return shown.replace(u'\n', u"\r\n"_s);
}

} // namespace LineEnds
