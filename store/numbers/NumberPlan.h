#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How the numbers of the register are read into their international form: the region whose numbering
// plan a number written without a country code belongs to, and the area code a city number written
// without one has. Kept in the program's settings; a register notes the plan its numbers were read with.
struct NumberPlan
{
    QString region;   // two letters, as ISO 3166 names the region: "RU"
    QString areaCode; // digits, or empty: a city number without its area code is then no number

    // The plan of the program's settings: by default the region of the system's locale (else RU) and no
    // area code.
    static NumberPlan saved();
    void save() const;
    // The regions whose numbering plans are known, in the order of their codes.
    static QStringList regions();
    // Made of what the operator typed: the region in capitals, the area code's digits only; a region
    // whose plan is unknown gives none.
    static std::optional<NumberPlan> fromTyped(const QString &region, const QString &areaCode);

    // The plan as a register notes it: "RU" or "RU 495".
    QString text() const;
    friend bool operator==(const NumberPlan &, const NumberPlan &) = default;
};
