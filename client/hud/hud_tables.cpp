/*
 * Supplies the HUD's fixed wording, icons and colours and turns economy data into display text.
 * The tables are built once, on first use, and handed out by const reference, so callers share one
 * copy. Warehouse cells take their label and colour from the per-type style lookup, while counter
 * text is worked out separately from the company and inventory records. No economy state is
 * remembered between calls.
 */
#include "hud_tables.h"

#include "css_color.h"
#include "french_format.h"

#include <QVariantMap>
#include <cmath>

namespace velmora {

const QList<ResourceCounter>& resourceCounters()
{
    static const QList<ResourceCounter> counters{
        {QStringLiteral("credits"), QStringLiteral("credit"), cssColor(u"#ffb84d")},
    };
    return counters;
}

WarehouseStyle warehouseStyle(const QString& resourceType)
{
    if (resourceType == u"metal_ore") {
        return {QStringLiteral("Minerai"), cssColor(u"#94a3b8")};
    }
    if (resourceType == u"metal_ingot") {
        return {QStringLiteral("Lingot"), cssColor(u"#f59e0b")};
    }
    if (resourceType == u"metal_plate") {
        return {QStringLiteral("Plaque"), cssColor(u"#22d3ee")};
    }
    // The raw type serves as the label, so a line without a type, passed in as an empty string,
    // gets an empty label.
    return {resourceType, cssColor(u"#64748b")};
}

const QList<DockButton>& dockButtons()
{
    static const QList<DockButton> buttons{
        {QStringLiteral("empire"), QStringLiteral("empire"), QStringLiteral("EMPIRE"), QStringLiteral("1")},
        {QStringLiteral("research"), QStringLiteral("research"), QStringLiteral("RECHERCHE"),
         QStringLiteral("2")},
        {QStringLiteral("market"), QStringLiteral("market"), QStringLiteral("MARCHÉ"), QStringLiteral("3")},
        {QStringLiteral("routes"), QStringLiteral("fleet"), QStringLiteral("ROUTES"), QStringLiteral("4")},
        {QStringLiteral("build"), QStringLiteral("mine"), QStringLiteral("BUILD"), QStringLiteral("5")},
    };
    return buttons;
}

const QList<FlyoutPanel>& flyoutPanels()
{
    static const QList<FlyoutPanel> panels{
        {QStringLiteral("empire"), QStringLiteral("EMPIRE"), QStringLiteral("empire"),
         QStringLiteral("empire-content")},
        {QStringLiteral("research"), QStringLiteral("TECHNOLOGIES"), QStringLiteral("research"),
         QStringLiteral("research-content")},
        {QStringLiteral("market"), QStringLiteral("MARCHÉ"), QStringLiteral("market"),
         QStringLiteral("market-rows")},
        {QStringLiteral("routes"), QStringLiteral("ROUTES"), QStringLiteral("fleet"),
         QStringLiteral("routes-content")},
    };
    return panels;
}

// The dock's "build" action has no entry in the flyout table, so it gives false here.
bool isFlyoutPanel(const QString& id)
{
    const QList<FlyoutPanel>& panels = flyoutPanels();
    return std::any_of(panels.cbegin(), panels.cend(), [&id](const FlyoutPanel& p) { return p.id == id; });
}

QVariantList warehouseCells(const QList<InventoryLine>& lines)
{
    QVariantList cells;
    for (const InventoryLine& line : lines) {
        const double amount = line.amount.value_or(0);
        // The negated test drops NaN along with zero and negative amounts; `amount <= 0` would let
        // NaN through.
        if (!(amount > 0)) {
            continue;
        }
        const QString type = line.resourceType.value_or(QString());
        const WarehouseStyle style = warehouseStyle(type);
        cells.append(QVariantMap{{QStringLiteral("type"), type},
                                 {QStringLiteral("label"), style.label},
                                 {QStringLiteral("color"), style.dot},
                                 {QStringLiteral("amount"), formatFrenchNumber(amount, 3)}});
    }
    return cells;
}

QString counterValue(const QString& key, const EconomyState& state)
{
    if (key == u"credits") {
        // Unknown credits give an empty text rather than "0", so missing data can be told from a
        // balance of zero.
        if (!state.company || !state.company->credits) {
            return {};
        }
        return formatFrenchNumber(*state.company->credits, 3);
    }
    // The first line of this type wins and later ones are not added to it; no match, or no
    // inventory at all, leaves 0.
    double amount = 0;
    for (const InventoryLine& line : state.inventory.value_or(QList<InventoryLine>())) {
        if (line.resourceType == key) {
            amount = line.amount.value_or(0);
            break;
        }
    }
    // Whole numbers below 1e15 fit qint64 exactly, so 1500 becomes "1500". The tests must come
    // before the cast, which is undefined for NaN and out-of-range values. Other amounts keep up
    // to 15 significant digits: 2.5 gives "2.5".
    if (std::isfinite(amount) && amount == std::trunc(amount) && std::abs(amount) < 1e15) {
        return QString::number(static_cast<qint64>(amount));
    }
    return QString::number(amount, 'g', 15);
}

} // namespace velmora
