#pragma once

#include "market_panel.h"

#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace velmora {

class ApiClient;
class HudFrame;

// Gathers what the market panel shows (the market, the player's sale routes,
// their warehouses' stock) and draws it into the HUD; deletes sale routes and
// opens the panel from the market marker. Loads overlap freely: the newest
// one started draws, any older one finishing later is dropped, so a reload
// begun before a delete never brings the deleted route back.
class MarketLoader : public QObject
{
    Q_OBJECT

public:
    // `market` reads the system's market record as the map holds it now.
    MarketLoader(ApiClient& api, HudFrame& hud, std::function<std::optional<GalacticMarket>()> market,
                 QObject* parent = nullptr);

    // The sale routes, then every route's warehouse stock at once (a failure
    // counts as nothing), then one drawing. Nothing while the HUD is away.
    void loadGalacticMarket();
    // The system has no market (or it could not be had): the empty-market text.
    void renderEmptyMarket();
    // A route's "✕": deletes it, then loads again whatever the answer. A
    // second click on the same route while its delete is under way sends nothing.
    void deleteRoute(const JsonId& routeId);
    // A click on the market marker: a reload, and the panel opened or closed.
    void openGalacticMarket();

private:
    // Fetches the routes' warehouses and draws once all have answered.
    void loadInventories(int generation, const std::optional<GalacticMarket>& market,
                         const QList<ShipRoute>& routes);

    ApiClient& m_api;
    HudFrame& m_hud;
    std::function<std::optional<GalacticMarket>()> m_market;
    QSet<JsonId> m_deleting;
};

} // namespace velmora
