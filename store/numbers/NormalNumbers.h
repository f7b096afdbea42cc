#pragma once

#include "store/numbers/NumberPlan.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// The numbers of a phone field in their international form (E.164, "+74951234567"), as the numbering
// plans of the phone number library read them. The field is cut into pieces at the number separators ','
// and '.'; each piece that is a valid number gives its form, read for the plan's region, and a city number
// written without its area code with the plan's one. An extension ("доб. 12", "ext 5", "#12") is no part
// of the form: a call never carries one. Each form once, in the order the pieces stand.
QStringList NormalNumbers(QStringView field, const NumberPlan &plan);

// The international form of the one number a caller's text holds, read as one piece of a field; empty
// when it is no valid number.
QString NormalNumber(QStringView number, const NumberPlan &plan);
