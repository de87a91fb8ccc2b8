/*
 * Builds the market panel's display content from the market record, the routes and their stock,
 * and keeps the last drawing for the view. render() converts the input into one map, compares it
 * with the stored one and updates the members, the block model and the change signal only when
 * they differ. Route ids are kept beside the content in block order, so that deleteClicked() can
 * turn a view index back into an id. reset() forgets the drawing and also makes loads under way
 * stale.
 */
#include "market_panel.h"

#include "french_format.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Figures keep up to three decimals, the way the counters show credits;
// past a trillion the decimals go (scaled, the digits would no longer be exact).
QString figure(double value)
{
    return formatFrenchNumber(value, std::abs(value) < 1e12 ? 3 : 0);
}

// The price keys in the order the server listed them; keys the order misses
// (a record made without the answer's text) follow in name order.
QStringList priceKeys(const GalacticMarket& market)
{
    // A key listed in the order but without a price still gets a row, showing the default price of
    // 0.
    QStringList keys = market.basePricesOrder;
    QStringList rest;
    for (auto it = market.basePrices.cbegin(); it != market.basePrices.cend(); ++it) {
        if (!keys.contains(it.key())) {
            rest.append(it.key());
        }
    }
    std::sort(rest.begin(), rest.end());
    return keys + rest;
}

QVariantMap routeBlock(const ShipRoute& route, const GalacticMarket& market,
                       const WarehouseInventories& inventories, int ticksPerMinute)
{
    // A route without a warehouse, or whose warehouse has no recorded inventory, gets no lines and
    // is shown as empty.
    const QList<InventoryLine> lines =
        route.fromWarehouseId ? inventories.value(*route.fromWarehouseId) : QList<InventoryLine>();
    const double percent = route.percentToSend.value_or(0);
    QVariantList rows;
    rows.reserve(lines.size());
    for (const InventoryLine& line : lines) {
        const QString type = line.resourceType.value_or(QString());
        const double amount = line.amount.value_or(0);
        const double price = market.basePrices.value(type, 0);
        // The share sent per tick is rounded down to whole units before pricing. With 103 units,
        // 25 percent, a price of 2 and 12 ticks a minute: 25.75 becomes 25, then 25 * 2 * 12 =
        // 600, shown as "+600 ¢/min". A type the market does not price earns 0.
        const double perMinute = std::floor(amount * percent / 100) * price * ticksPerMinute;
        rows.append(
            QVariantMap{{QStringLiteral("name"), marketResourceName(type)},
                        {QStringLiteral("percent"), figure(percent) + u'%'},
                        {QStringLiteral("stock"), figure(amount) + QStringLiteral(" u")},
                        {QStringLiteral("revenue"), u'+' + figure(perMinute) + QStringLiteral(" ¢/min")}});
    }
    // A route without an id keeps its block, with an empty routeId, so block positions still match
    // the list of ids in MarketPanel.
    return QVariantMap{{QStringLiteral("routeId"), route.id ? route.id->toText() : QString()},
                       {QStringLiteral("deletable"), route.id.has_value()},
                       {QStringLiteral("empty"), rows.isEmpty()},
                       {QStringLiteral("rows"), rows}};
}

} // namespace

QString marketResourceName(const QString& resourceType)
{
    if (resourceType == u"metal_ore") {
        return QStringLiteral("Minerai de métal");
    }
    if (resourceType == u"metal_ingot") {
        return QStringLiteral("Lingot de métal");
    }
    if (resourceType == u"metal_plate") {
        return QStringLiteral("Plaque de métal");
    }
    return resourceType;
}

QVariantMap marketPanelContent(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                               const WarehouseInventories& inventories, double tickSeconds)
{
    // The same keys are present as with a market, only empty, so readers need no separate case.
    if (!market) {
        return QVariantMap{{QStringLiteral("hasMarket"), false},
                           {QStringLiteral("prices"), QVariantList()},
                           {QStringLiteral("tickNote"), QString()},
                           {QStringLiteral("routes"), QVariantList()}};
    }
    // A tick of 5 seconds gives 60 / 5 = 12. A tick of zero or less gives 0, which avoids the
    // division and makes the revenues 0.
    const int ticksPerMinute = tickSeconds > 0 ? static_cast<int>(std::lround(60 / tickSeconds)) : 0;
    QVariantList prices;
    for (const QString& key : priceKeys(*market)) {
        prices.append(QVariantMap{
            {QStringLiteral("name"), marketResourceName(key)},
            {QStringLiteral("price"), figure(market->basePrices.value(key)) + QStringLiteral(" ¢/u")}});
    }
    QVariantList blocks;
    blocks.reserve(routes.size());
    for (const ShipRoute& route : routes) {
        blocks.append(routeBlock(route, *market, inventories, ticksPerMinute));
    }
    return QVariantMap{{QStringLiteral("hasMarket"), true},
                       {QStringLiteral("prices"), prices},
                       {QStringLiteral("tickNote"),
                        QStringLiteral("(tick %1s · ×%2/min)").arg(figure(tickSeconds)).arg(ticksPerMinute)},
                       {QStringLiteral("routes"), blocks}};
}

MarketPanel::MarketPanel(QObject* parent) : QObject(parent), m_blocks(new RouteBlocksModel(this))
{}

void MarketPanel::render(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                         const WarehouseInventories& inventories, double tickSeconds, DeleteAction onDelete)
{
    QVariantMap content = marketPanelContent(market, routes, inventories, tickSeconds);
    // Ids and action are replaced even when the content proves equal, since a click must reach the
    // newest action. Missing ids are appended too, which keeps each index in step with its block.
    m_routeIds.clear();
    if (market) {
        for (const ShipRoute& route : routes) {
            m_routeIds.append(route.id);
        }
    }
    m_onDelete = std::move(onDelete);
    if (m_drawn && content == m_content) {
        return;
    }
    m_content = std::move(content);
    // The lists and the model are updated before changed() goes out, so its handlers read one
    // consistent drawing.
    m_prices = m_content.value(QStringLiteral("prices")).toList();
    m_routes = m_content.value(QStringLiteral("routes")).toList();
    m_blocks->setBlocks(m_routes);
    m_drawn = true;
    emit changed();
}

void MarketPanel::reset()
{
    // Raised even if nothing is drawn yet, because a first load may be waiting for its answers.
    ++m_loadGeneration;
    const bool wasDrawn = m_drawn;
    m_drawn = false;
    m_content.clear();
    m_prices.clear();
    m_routes.clear();
    m_blocks->setBlocks({});
    m_routeIds.clear();
    m_onDelete = nullptr;
    if (wasDrawn) {
        emit changed();
    }
}

void MarketPanel::deleteClicked(int index)
{
    // The index comes from the view, so it is checked against the ids of the current drawing
    // before use.
    if (!m_drawn || index < 0 || index >= m_routeIds.size() || !m_routeIds[index]) {
        return;
    }
    // The action may draw the panel again (and replace itself): call a copy.
    const DeleteAction action = m_onDelete;
    // Copied as well: a drawing made inside the action clears m_routeIds, and a reference into it
    // would dangle.
    const JsonId routeId = *m_routeIds[index];
    if (action) {
        action(routeId);
    }
}

} // namespace velmora
