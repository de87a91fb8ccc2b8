#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora {

// One facility the surface knows: how the palette and the planet panel name,
// draw and price it.
struct FacilityInfo
{
    QString type;
    QString icon;
    QString label;
    int cost = 0;
    // The one-line description on the palette card.
    QString prod;
    QString color;
    // The palette category it is listed under; empty when it has no card.
    QString category;
};

// Every facility type, in the palette's order.
const QList<FacilityInfo>& facilityCatalog();
// The catalog entry of `type`, if any.
std::optional<FacilityInfo> facilityInfo(const QString& type);

// Which palette types a researched technology unlocks.
struct TechUnlock
{
    QString tech;
    QStringList types;
};
const QList<TechUnlock>& techPaletteUnlocks();
// True when some technology unlocks `type` (its card starts locked).
bool unlockedByResearch(const QString& type);
// The palette types that `researched` unlocks.
QStringList typesUnlockedBy(const QStringList& researched);

// Credits as plain digits: no grouping, no exponent, a hyphen-minus when
// negative, decimals only when there are some; a value that is not a number
// counts as 0.
QString plainCredits(double value);

} // namespace velmora
