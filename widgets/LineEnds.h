#pragma once

#include <QString>

// Line ends of multi-line text: stored fields and files end lines with CR LF, a text control with LF.
namespace LineEnds {

// CR LF, a lone CR and a lone LF each end a line.
QString toShown(QString stored);
QString toStored(QString shown);

} // namespace LineEnds
