/*
 * Loads the market panel's data in two asynchronous steps, the sale routes and then the stock of
 * their warehouses, and draws once the last answer is in. A generation number taken from the panel
 * at the start travels with the load and is checked again after each step, so a stale load stops
 * without drawing. Deleting a route ends in a fresh load, whether or not the request succeeded.
 */
#include "market_loader.h"

#include "api_client.h"
#include "hud_frame.h"

#include <memory>

namespace velmora {

MarketLoader::MarketLoader(ApiClient& api, HudFrame& hud,
                           std::function<std::optional<GalacticMarket>()> market, QObject* parent)
    : QObject(parent), m_api(api), m_hud(hud), m_market(std::move(market))
{}

void MarketLoader::loadGalacticMarket()
{
    if (!m_hud.installed()) {
        return;
    }
    // Taken before the request goes out, so loads already under way become stale at once.
    const int generation = m_hud.market()->startLoad();
    // Read once and captured by value: the prices drawn are those held when the load began, even
    // if the map's record changes meanwhile.
    const std::optional<GalacticMarket> market = m_market ? m_market() : std::nullopt;
    m_api.getShipRoutes()
        .then(this,
              [this, generation, market](const std::optional<QList<ShipRoute>>& routes) {
                  loadInventories(generation, market, routes.value_or(QList<ShipRoute>()));
              })
        .onFailed(this, [this, generation, market] { loadInventories(generation, market, {}); });
}

void MarketLoader::loadInventories(int generation, const std::optional<GalacticMarket>& market,
                                   const QList<ShipRoute>& routes)
{
    // A load overtaken while its routes were being fetched stops here and sends no inventory
    // requests.
    if (!m_hud.market()->loadCurrent(generation)) {
        return;
    }
    struct Gathered
    {
        WarehouseInventories inventories;
        int pending = 0;
    };
    // Shared by the callbacks below, which outlive this call; the last of them to go frees it.
    auto gathered = std::make_shared<Gathered>();
    const auto draw = [this, generation, market, routes, gathered] {
        if (m_hud.market()->loadCurrent(generation)) {
            m_hud.renderMarketPanel(market, routes, gathered->inventories, marketTickSeconds,
                                    [this](const JsonId& id) { deleteRoute(id); });
        }
    };
    // The full count is set before the first request, so an early answer cannot bring it to zero
    // too soon. Three routes of which two have a warehouse give 2; two routes from the same
    // warehouse also give 2, as each sends its own request.
    for (const ShipRoute& route : routes) {
        gathered->pending += route.fromWarehouseId ? 1 : 0;
    }
    // Without requests no callback would ever draw, so the panel is drawn directly.
    if (gathered->pending == 0) {
        draw();
        return;
    }
    for (const ShipRoute& route : routes) {
        if (!route.fromWarehouseId) {
            continue;
        }
        const JsonId warehouse = *route.fromWarehouseId;
        // The last answer for a warehouse is the one kept.
        const auto record = [gathered, warehouse, draw](const QList<InventoryLine>& lines) {
            gathered->inventories.insert(warehouse, lines);
            if (--gathered->pending == 0) {
                draw();
            }
        };
        m_api.getWarehouseInventory(warehouse)
            .then(this,
                  [record](const std::optional<QList<InventoryLine>>& lines) {
                      record(lines.value_or(QList<InventoryLine>()));
                  })
            .onFailed(this, [record] { record({}); });
    }
}

void MarketLoader::renderEmptyMarket()
{
    // Whatever an earlier scene's load still brings is no longer wanted.
    m_hud.market()->startLoad();
    m_hud.renderMarketPanel(std::nullopt, {}, {}, marketTickSeconds, nullptr);
}

void MarketLoader::deleteRoute(const JsonId& routeId)
{
    if (m_deleting.contains(routeId)) {
        return;
    }
    m_deleting.insert(routeId);
    // A refusal is not reported: the reload shows whether the route is gone.
    m_api.deleteShipRoute(routeId)
        .then(this,
              [this, routeId] {
                  // Cleared on both outcomes before reloading, so a route that is still there can
                  // be deleted by a later click.
                  m_deleting.remove(routeId);
                  loadGalacticMarket();
              })
        .onFailed(this, [this, routeId] {
            m_deleting.remove(routeId);
            loadGalacticMarket();
        });
}

void MarketLoader::openGalacticMarket()
{
    // The reload runs on each click, including one that closes the panel.
    loadGalacticMarket();
    m_hud.toggleFlyoutPanel(QStringLiteral("market"));
}

} // namespace velmora
