// The market panel's loads against a scripted server: one drawing once every
// warehouse has answered, failures drawn as nothing, deletes and the reload
// after them, overlapping loads where the newest started wins, and the panel
// opened from the marker (reload) or the dock and key 3 (no reload).

#include "flow_harness.h"
#include "market_loader.h"
#include "scripted_http_peer.h"

#include <QtQml/qqmlextensionplugin.h>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::shown;

namespace {

const QByteArray routesPath = "GET /api/ships/routes";
const QByteArray marketPath = "GET /api/world/system/1/market";

QByteArray inventoryPath(int warehouse)
{
    return "GET /api/ships/warehouse/" + QByteArray::number(warehouse) + "/inventory";
}

QByteArray deletePath(int route)
{
    return "DELETE /api/ships/routes/" + QByteArray::number(route);
}

struct ScriptedServer
{
    test::ScriptedHttpPeer peer;
};

struct MarketFlow : ScriptedServer, test::FlowHarness
{
    MarketFlow() : FlowHarness(peer.origin()), loader(api, h.hud, [this] { return market; })
    {
        // Sorted keys would put the ingot first.
        peer.script(
            marketPath, 200,
            R"({"market": {"id": 1, "orbitAngle": 0, "basePrices": {"metal_ore": 2, "metal_ingot": 8}}})");
        peer.script(routesPath, 200, R"({"routes": [{"id": 7, "fromWarehouseId": 9, "percentToSend": 25}]})");
        peer.script(inventoryPath(9), 200,
                    R"({"inventory": [{"resourceType": "metal_ore", "amount": 103}]})");
        peer.script(deletePath(7), 200, R"({"ok": true})");
        bool answered = false;
        api.getSystemMarket(JsonId::fromNumber(1))
            .then(&loader, [this, &answered](std::optional<GalacticMarket> m) {
                market = std::move(m);
                answered = true;
            });
        EXPECT_TRUE(QTest::qWaitFor([&answered] { return answered; }));
        h.hud.installHud({});
    }

    ~MarketFlow()
    {
        // Every request answered before the client goes: Qt 6.4 crashes when a
        // request's promise dies unfinished.
        for (const QByteArray& path : {routesPath, inventoryPath(9), inventoryPath(10), deletePath(7)}) {
            peer.release(path);
        }
        QTest::qWait(200);
    }

    qsizetype count(const QByteArray& request) const { return peer.requests().count(request); }

    // Starts a load and waits until it has drawn.
    void loadAndWait()
    {
        const qsizetype before = count(routesPath);
        loader.loadGalacticMarket();
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(routesPath) > before; }));
        QTest::qWait(150);
    }

    QQuickItem* body() { return h.item(QStringLiteral("market-rows")); }

    // The route ids of the blocks shown, top to bottom.
    QStringList shownRoutes()
    {
        h.settle();
        QStringList ids;
        for (QQuickItem* block : findAll(body(), QStringLiteral("mp-route"))) {
            if (shown(block)) {
                ids << findItem(block, QStringLiteral("mp-del-btn"))->property("dataRouteId").toString();
            }
        }
        return ids;
    }

    QStringList texts(const QString& name)
    {
        h.settle();
        QStringList list;
        for (QQuickItem* item : findAll(body(), name)) {
            if (shown(item)) {
                list << item->property("text").toString();
            }
        }
        return list;
    }

    QQuickItem* cross()
    {
        h.settle();
        return findItem(body(), QStringLiteral("mp-del-btn"), test::Visibility::VisibleOnly);
    }

    std::optional<GalacticMarket> market;
    MarketLoader loader;
};

TEST(MarketFlow, PricesKeepTheServersOrderAndRoutesShowTheirRevenue)
{
    MarketFlow f;
    f.h.press(QStringLiteral("3"));
    f.loadAndWait();
    EXPECT_EQ(f.texts(QStringLiteral("mp-res")), (QStringList{"Minerai de métal", "Lingot de métal"}));
    EXPECT_EQ(f.shownRoutes(), QStringList{"7"});
    EXPECT_EQ(f.texts(QStringLiteral("mp-route-rev")), QStringList{"+600 ¢/min"});
}

TEST(MarketFlow, DrawsOnceEveryWarehouseHasAnsweredAndFailuresShowAsEmpty)
{
    const struct
    {
        const char* name;
        int routesStatus;
        QByteArray routes;
        int inventoryStatus; // warehouse 10's answer
        QByteArray inventory;
        QStringList empty;    // "Entrepôt vide" rows
        QStringList revenues; // revenue cells
        QStringList noRoutes;
    } cases[] = {
        {"both answer",
         200,
         R"({"routes": [{"id": 7, "fromWarehouseId": 9, "percentToSend": 25},
                        {"id": 8, "fromWarehouseId": 10, "percentToSend": 50}]})",
         200,
         R"({"inventory": [{"resourceType": "metal_ingot", "amount": 3}]})",
         {},
         {"+600 ¢/min", "+96 ¢/min"},
         {}},
        {"one warehouse refused",
         200,
         R"({"routes": [{"id": 7, "fromWarehouseId": 9, "percentToSend": 25},
                        {"id": 8, "fromWarehouseId": 10, "percentToSend": 50}]})",
         500,
         R"({"error": "boom"})",
         {"Entrepôt vide"},
         {"+600 ¢/min"},
         {}},
        {"an answer without a list",
         200,
         R"({"routes": [{"id": 7, "fromWarehouseId": 9, "percentToSend": 25},
                        {"id": 8, "fromWarehouseId": 10, "percentToSend": 50}]})",
         200,
         R"({"inventory": "none"})",
         {"Entrepôt vide"},
         {"+600 ¢/min"},
         {}},
        {"route list refused",
         500,
         R"({"error": "boom"})",
         200,
         "{}",
         {},
         {},
         {"Aucune route de vente active."}},
        {"route list not a list",
         200,
         R"({"routes": {"id": 7}})",
         200,
         "{}",
         {},
         {},
         {"Aucune route de vente active."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarketFlow f;
        f.h.press(QStringLiteral("3"));
        f.peer.script(routesPath, c.routesStatus, c.routes);
        f.peer.script(inventoryPath(10), c.inventoryStatus, c.inventory);
        f.peer.hold(inventoryPath(10));
        f.loader.loadGalacticMarket();
        if (c.routesStatus == 200 && c.routes.contains("10")) {
            // Warehouse 9 has answered, 10 has not: nothing drawn yet.
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(inventoryPath(10)) == 1; }));
            QTest::qWait(150);
            EXPECT_FALSE(f.h.hud.market()->drawn());
            f.peer.release(inventoryPath(10));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.h.hud.market()->drawn(); }));
        EXPECT_EQ(f.texts(QStringLiteral("mp-route-empty")), c.empty);
        EXPECT_EQ(f.texts(QStringLiteral("mp-route-rev")), c.revenues);
        EXPECT_EQ(f.texts(QStringLiteral("mp-empty-routes")), c.noRoutes);
    }
}

TEST(MarketFlow, ADeleteDuringASlowerLoadNeverBringsTheRouteBack)
{
    MarketFlow f;
    f.h.press(QStringLiteral("3"));
    f.loadAndWait();
    ASSERT_EQ(f.shownRoutes(), QStringList{"7"});

    // A reload (a click on the marker, say) whose route list is slow...
    f.peer.hold(routesPath);
    f.loader.loadGalacticMarket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(routesPath) == 1; }));
    // ...then the delete, and its own reload.
    f.h.click(f.cross());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(routesPath) == 2; }));
    EXPECT_EQ(f.count(deletePath(7)), 1);

    // The delete's reload answers first, without the route.
    f.peer.script(routesPath, 200, R"({"routes": []})");
    f.peer.releaseNewest(routesPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.shownRoutes().isEmpty(); }));
    // The older load's list, taken before the delete, still holds it: dropped.
    f.peer.script(routesPath, 200, R"({"routes": [{"id": 7, "fromWarehouseId": 9, "percentToSend": 25}]})");
    f.peer.release(routesPath);
    QTest::qWait(300);
    EXPECT_TRUE(f.shownRoutes().isEmpty()) << "the deleted route came back";
    EXPECT_EQ(f.texts(QStringLiteral("mp-empty-routes")), QStringList{"Aucune route de vente active."});
}

TEST(MarketFlow, ADoubleClickOnTheCrossDeletesOnceAndAFailedDeleteStillReloads)
{
    MarketFlow f;
    f.h.press(QStringLiteral("3"));
    f.loadAndWait();
    f.peer.hold(deletePath(7));
    f.h.click(f.cross());
    f.h.click(f.cross());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(deletePath(7)) >= 1; }));
    QTest::qWait(150);
    EXPECT_EQ(f.count(deletePath(7)), 1) << "the second click of a double click was sent";

    // Refused: nothing said, the reload shows the route still there.
    f.peer.script(deletePath(7), 404, R"({"error": "Route not found"})");
    const qsizetype loads = f.count(routesPath);
    f.peer.release(deletePath(7));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.count(routesPath) == loads + 1; }));
    QTest::qWait(150);
    EXPECT_EQ(f.shownRoutes(), QStringList{"7"});

    // Once answered, the route's cross works again.
    f.peer.script(deletePath(7), 200, R"({"ok": true})");
    f.peer.script(routesPath, 200, R"({"routes": []})");
    f.h.click(f.cross());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.count(deletePath(7)) == 2; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.shownRoutes().isEmpty(); }));
}

TEST(MarketFlow, TheMarkerReloadsAndTogglesTheDockAndKeyOnlyToggle)
{
    MarketFlow f;
    f.loadAndWait();
    const qsizetype loads = f.count(routesPath);
    f.h.press(QStringLiteral("3"));
    EXPECT_EQ(f.h.hud.openFlyout(), QStringLiteral("market"));
    f.h.press(QStringLiteral("3"));
    f.h.click(f.h.dockButton(QStringLiteral("market")));
    EXPECT_EQ(f.h.hud.openFlyout(), QStringLiteral("market"));
    QTest::qWait(150);
    EXPECT_EQ(f.count(routesPath), loads) << "the dock or key 3 reloaded the market";
    // The content as last drawn shows at once.
    EXPECT_EQ(f.shownRoutes(), QStringList{"7"});

    // The marker, panel open: it closes, and reloads all the same.
    f.peer.script(routesPath, 200, R"({"routes": []})");
    f.loader.openGalacticMarket();
    EXPECT_EQ(f.h.hud.openFlyout(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.count(routesPath) == loads + 1; }));
    // Panel closed: it opens on the reloaded content.
    f.loader.openGalacticMarket();
    EXPECT_EQ(f.h.hud.openFlyout(), QStringLiteral("market"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.count(routesPath) == loads + 2; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.shownRoutes().isEmpty(); }));
}

TEST(MarketFlow, AnswersAfterSignOutOrAfterTheEmptyMarketDrawNothing)
{
    MarketFlow f;
    f.h.press(QStringLiteral("3"));

    // A new scene without a market while an older load waits: the older load
    // never draws over the empty-market text.
    f.peer.hold(routesPath);
    f.loader.loadGalacticMarket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(routesPath) == 1; }));
    f.loader.renderEmptyMarket();
    f.peer.release(routesPath);
    QTest::qWait(300);
    EXPECT_EQ(f.texts(QStringLiteral("mp-empty")).size(), 1);
    EXPECT_TRUE(f.shownRoutes().isEmpty());

    // Sign-out with a load under way: the next session starts from "Chargement…".
    f.peer.hold(routesPath);
    f.loader.loadGalacticMarket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(routesPath) == 1; }));
    f.h.hud.removeHud();
    f.h.hud.installHud({});
    f.peer.release(routesPath);
    QTest::qWait(300);
    EXPECT_FALSE(f.h.hud.market()->drawn());
    // Loads wait for a HUD to draw into.
    f.h.hud.removeHud();
    const qsizetype loads = f.count(routesPath);
    f.loader.loadGalacticMarket();
    QTest::qWait(150);
    EXPECT_EQ(f.count(routesPath), loads);
}

} // namespace
