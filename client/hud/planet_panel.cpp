/*
 * Converts a planet record, its optional statistics and its facilities into the one map the planet
 * panel is drawn from. Production, deposit and facility rows are each built by their own helper,
 * using small lookups for node counts, quality, icons and colours. Each call starts from its
 * arguments alone and keeps nothing of them, so the result is a snapshot that must be built again
 * when the data changes.
 */
#include "planet_panel.h"

#include "build_palette.h"

#include <QSet>
#include <algorithm>

namespace velmora {

int depositNodeCount(const QString& size)
{
    if (size == u"medium" || size == u"large") {
        return 2;
    }
    if (size == u"giant") {
        return 3;
    }
    // Any other size, including the empty text of a missing one, counts as a single node.
    return 1;
}

DepositQuality depositQuality(double richness)
{
    // Both bounds are exclusive: exactly 0.66 is "Moyen" and exactly 0.33 is "Rare". A deposit
    // without a richness is passed in as 0 and so also reads "Rare".
    if (richness > 0.66) {
        return {QStringLiteral("Riche"), QStringLiteral("#22d3ee")};
    }
    if (richness > 0.33) {
        return {QStringLiteral("Moyen"), QStringLiteral("#f59e0b")};
    }
    return {QStringLiteral("Rare"), QStringLiteral("#f87171")};
}

QString depositIcon(const QString& resourceType)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("ore"), QStringLiteral("ore")},
        {QStringLiteral("water"), QStringLiteral("water")},
        {QStringLiteral("grain"), QStringLiteral("grain")},
        {QStringLiteral("energy"), QStringLiteral("energy")},
        {QStringLiteral("metal"), QStringLiteral("metal")},
        {QStringLiteral("fuel"), QStringLiteral("rocket")},
        {QStringLiteral("food"), QStringLiteral("pulse")},
    };
    // Types outside the table, and the empty text of a missing type, get the "plus" icon.
    return icons.value(resourceType, QStringLiteral("plus"));
}

namespace {

// Production rows: name, value ("+3", "-2") and whether it is negative.
// Amounts of 0 are left out.
QVariantList productionRows(const PlanetStats& stats)
{
    // The server's order; names it did not say where to put follow in
    // alphabetical order.
    QStringList names = stats.perTickOrder;
    // Only names absent from the server's order are collected, so a name is not listed a second
    // time by this step. With order [water] and amounts for water, ore and grain, the rows follow
    // as water, grain, ore.
    QStringList rest;
    for (auto it = stats.perTick.cbegin(); it != stats.perTick.cend(); ++it) {
        if (!names.contains(it.key())) {
            rest.append(it.key());
        }
    }
    std::sort(rest.begin(), rest.end());
    names += rest;
    QVariantList rows;
    for (const QString& name : names) {
        // A name in the order that has no amount reads as 0 and is skipped by the next test.
        const double amount = stats.perTick.value(name);
        if (amount == 0) {
            continue;
        }
        const bool negative = amount < 0;
        // Only the plus sign is added here; a negative amount brings its own minus from the number
        // text.
        rows.append(QVariantMap{
            {QStringLiteral("name"), name},
            {QStringLiteral("value"), (negative ? QString() : QStringLiteral("+")) + plainCredits(amount)},
            {QStringLiteral("negative"), negative}});
    }
    return rows;
}

QVariantList resourceRows(const PlanetRecord& planet)
{
    // The node count depends on the planet's size alone, so all its deposit rows show the same
    // number.
    const int nodes = depositNodeCount(planet.size.value_or(QString()));
    QVariantList rows;
    for (const PlanetResource& deposit : planet.resources) {
        const QString type = deposit.resourceType.value_or(QString());
        const DepositQuality quality = depositQuality(deposit.richness.value_or(0));
        rows.append(QVariantMap{{QStringLiteral("icon"), depositIcon(type)},
                                {QStringLiteral("name"), type},
                                {QStringLiteral("nodes"), nodes},
                                {QStringLiteral("quality"), quality.text},
                                {QStringLiteral("color"), quality.color}});
    }
    return rows;
}

// One row per facility type, in the order of each type's first facility.
QVariantList facilityRows(const std::optional<PlanetStats>& stats, const QList<Facility>& facilities)
{
    // Collects the facilities reported as not active. A facility the statistics do not mention, or
    // any facility when there are no statistics, is not treated as idle and raises no warning.
    QSet<JsonId> idle;
    if (stats) {
        for (const FacilityActivity& activity : stats->facilities) {
            if (activity.facilityId && activity.active == false) {
                idle.insert(*activity.facilityId);
            }
        }
    }
    // The hash has no dependable order, so the types are also listed separately as they first
    // appear.
    QStringList order;
    QHash<QString, QList<const Facility*>> groups;
    for (const Facility& facility : facilities) {
        const QString type = facility.facilityType.value_or(QString());
        if (!groups.contains(type)) {
            order.append(type);
        }
        // The groups hold pointers into the caller's list, which stays unchanged for the length of
        // this call; they must not be kept beyond it.
        groups[type].append(&facility);
    }
    QVariantList rows;
    for (const QString& type : order) {
        const QList<const Facility*>& group = groups.value(type);
        // One idle facility is enough to mark the whole row. A facility without an id cannot be
        // matched and never triggers the mark.
        const bool alert = std::any_of(group.cbegin(), group.cend(),
                                       [&idle](const Facility* f) { return f->id && idle.contains(*f->id); });
        const std::optional<FacilityInfo> info = facilityInfo(type);
        // The level shown is that of the type's first facility, not a highest or average: levels 2
        // and 5, in that order, show "Lv.2" with a count of 2. A group is created together with
        // its first member, so first() has something to return.
        const QString level =
            group.first()->level ? QString::number(*group.first()->level) : QStringLiteral("—");
        rows.append(QVariantMap{
            {QStringLiteral("type"), type},
            {QStringLiteral("name"), (info ? info->label : type) + QStringLiteral(" Lv.") + level},
            {QStringLiteral("color"), info ? info->color : QStringLiteral("#64748b")},
            {QStringLiteral("count"), int(group.size())},
            {QStringLiteral("warn"), alert}});
    }
    return rows;
}

} // namespace

QVariantMap planetPanelContent(const PlanetRecord& planet, const std::optional<PlanetStats>& stats,
                               const QList<Facility>& facilities)
{
    // hasStats tells missing statistics from statistics whose amounts are all 0, since both leave
    // production empty. facilityCount counts facilities rather than rows: three facilities of two
    // types give 3 with two rows.
    return QVariantMap{
        {QStringLiteral("name"), planet.name.value_or(QString())},
        {QStringLiteral("kind"),
         planet.biome.value_or(QString()) + QStringLiteral(" · ") + planet.size.value_or(QString())},
        {QStringLiteral("hasStats"), stats.has_value()},
        {QStringLiteral("production"), stats ? productionRows(*stats) : QVariantList()},
        {QStringLiteral("resources"), resourceRows(planet)},
        {QStringLiteral("facilityCount"), int(facilities.size())},
        {QStringLiteral("facilities"), facilityRows(stats, facilities)},
    };
}

} // namespace velmora
