#pragma once

#include "protocol_records.h"
#include "rows_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <functional>
#include <optional>

namespace velmora {

// The market's tick in seconds, fixed in the client.
inline constexpr double marketTickSeconds = 5;

// Warehouse id → its inventory, as the market panel is drawn from.
using WarehouseInventories = QHash<JsonId, QList<InventoryLine>>;

// The name the market panel gives a resource type ("Minerai de métal"); other
// types show as they are.
QString marketResourceName(const QString& resourceType);

// The market panel's content for a market (none: the empty-market text),
// the sale routes and their warehouses' inventories, and the tick:
//   hasMarket  false for the empty-market text alone
//   prices     [{name, price}] in the order the server listed them ("2 ¢/u")
//   tickNote   "(tick 5s · ×12/min)"
//   routes     [{routeId, deletable, empty, rows: [{name, percent, stock, revenue}]}]
//              in the order received ("25%", "103 u", "+600 ¢/min"); `empty`
//              for "Entrepôt vide", `deletable` false without a route id.
QVariantMap marketPanelContent(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                               const WarehouseInventories& inventories, double tickSeconds);

// The market panel's content: the market's prices and the player's sale
// routes with what each brings per minute. It outlives the views (the HUD's
// items are rebuilt at each installation) and goes back to "not drawn" when
// the HUD is removed. The loads that fill it carry a generation kept here, so
// that an answer meant for an older load, or for a removed HUD, draws nothing.
class MarketPanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the HUD frame")

    // False until the first drawing: the body shows "Chargement…" meanwhile.
    Q_PROPERTY(bool drawn READ drawn NOTIFY changed)
    Q_PROPERTY(bool hasMarket READ hasMarket NOTIFY changed)
    Q_PROPERTY(QVariantList prices READ prices NOTIFY changed)
    Q_PROPERTY(QString tickNote READ tickNote NOTIFY changed)
    Q_PROPERTY(QVariantList routes READ routes NOTIFY changed)
    // The numbers of price rows and route blocks (the view keeps its items
    // while these stay).
    Q_PROPERTY(int priceCount READ priceCount NOTIFY changed)
    Q_PROPERTY(int routeCount READ routeCount NOTIFY changed)
    // The route blocks as a model that changes only what differs from one
    // drawing to the next (roles routeId, deletable, empty, lines; each
    // block's lines with roles name, percent, stock, revenue).
    Q_PROPERTY(QAbstractItemModel* routeBlocks READ routeBlocks CONSTANT)

public:
    // The delete action a drawing hands the route blocks.
    using DeleteAction = std::function<void(const JsonId& routeId)>;

    explicit MarketPanel(QObject* parent = nullptr);

    bool drawn() const { return m_drawn; }
    bool hasMarket() const { return m_content.value(QStringLiteral("hasMarket")).toBool(); }
    QVariantList prices() const { return m_prices; }
    QString tickNote() const { return m_content.value(QStringLiteral("tickNote")).toString(); }
    QVariantList routes() const { return m_routes; }
    int priceCount() const { return static_cast<int>(m_prices.size()); }
    int routeCount() const { return static_cast<int>(m_routes.size()); }
    QAbstractItemModel* routeBlocks() const { return m_blocks; }
    // The price row at `index` (empty past the end).
    Q_INVOKABLE QVariantMap price(int index) const { return m_prices.value(index).toMap(); }
    // The route block at `index` (empty past the end), for a view that keeps
    // its blocks across drawings.
    Q_INVOKABLE QVariantMap route(int index) const { return m_routes.value(index).toMap(); }

    // Draws the panel; each route's "✕" then calls `onDelete` with its id.
    // A drawing equal to the one shown tells the view nothing.
    void render(const std::optional<GalacticMarket>& market, const QList<ShipRoute>& routes,
                const WarehouseInventories& inventories, double tickSeconds, DeleteAction onDelete);
    // Back to the first look; loads under way will draw nothing.
    void reset();

    // A new load starts: its generation. Starting one makes every earlier
    // one stale.
    int startLoad() { return ++m_loadGeneration; }
    // Whether the load of `generation` is the newest still wanted.
    bool loadCurrent(int generation) const { return generation == m_loadGeneration; }

public slots:
    // The "✕" of the route block at `index`: a block without a route id does nothing.
    void deleteClicked(int index);

signals:
    void changed();

private:
    bool m_drawn = false;
    QVariantMap m_content;
    QVariantList m_prices;
    QVariantList m_routes;
    RouteBlocksModel* m_blocks = nullptr; // child
    QList<std::optional<JsonId>> m_routeIds;
    DeleteAction m_onDelete;
    int m_loadGeneration = 0;
};

} // namespace velmora
