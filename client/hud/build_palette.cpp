/*
 * Holds the tables the HUD reads to name, price and lock its build cards, and formats credit
 * amounts. Catalog and unlock list are joined by type: a type that a technology lists counts as
 * locked until typesUnlockedBy finds that technology among the researched ones. Both tables are
 * function statics, built on first use and then handed out by reference.
 */
#include "build_palette.h"

#include <cmath>

namespace velmora {

const QList<FacilityInfo>& facilityCatalog()
{
    static const QList<FacilityInfo> catalog{
        {QStringLiteral("mining_building"), QStringLiteral("mine"), QStringLiteral("Bâtiment minier"), 300,
         QStringLiteral("Chaîne métal intérieure"), QStringLiteral("#22d3ee"), QStringLiteral("Extraction")},
        // The server places the warehouse itself: no card.
        {QStringLiteral("warehouse"), QStringLiteral("market"), QStringLiteral("Entrepôt"), 0,
         QStringLiteral("Auto-placé"), QStringLiteral("#a78bfa"), QString()},
        {QStringLiteral("route"), QStringLiteral("fleet"), QStringLiteral("Route de transport"), 0,
         QStringLiteral("Relie 2 installations"), QStringLiteral("#6cf08a"), QStringLiteral("Logistique")},
    };
    return catalog;
}

std::optional<FacilityInfo> facilityInfo(const QString& type)
{
    for (const FacilityInfo& info : facilityCatalog()) {
        if (info.type == type) {
            return info;
        }
    }
    return std::nullopt;
}

const QList<TechUnlock>& techPaletteUnlocks()
{
    static const QList<TechUnlock> unlocks{
        {QStringLiteral("basic_transport"), {QStringLiteral("route")}},
    };
    return unlocks;
}

bool unlockedByResearch(const QString& type)
{
    for (const TechUnlock& unlock : techPaletteUnlocks()) {
        if (unlock.types.contains(type)) {
            return true;
        }
    }
    return false;
}

QStringList typesUnlockedBy(const QStringList& researched)
{
    QStringList types;
    for (const TechUnlock& unlock : techPaletteUnlocks()) {
        // Technologies missing from the table add nothing: with the present entry,
        // "basic_transport" gives "route" and other names give an empty list.
        if (researched.contains(unlock.tech)) {
            types += unlock.types;
        }
    }
    return types;
}

QString plainCredits(double value)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    // Fixed notation never switches to an exponent; trailing zeros of the
    // fraction go, and so does a negative zero's sign.
    QString text = QString::number(value, 'f', 6);
    // Six decimals are always written, so the loop stops at the point at the latest and the zeros
    // of the whole part survive: 300 goes "300.000000", "300.", "300", and 1234.5 ends as
    // "1234.5".
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    if (text == u"-0") {
        text = QStringLiteral("0");
    }
    return text;
}

} // namespace velmora
