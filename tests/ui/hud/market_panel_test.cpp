// The market panel drawn through the HUD from server records: prices in the
// server's order, route blocks and their revenue, the empty states, odd
// records, the "✕" buttons, and the loading text until the first drawing.

#include "hud_harness.h"
#include "market_panel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::HudHarness;
using velmora::test::shown;

namespace {

// Spelled out as an escape because it looks like an ordinary space in an editor, while a plain
// space in an expected text would not compare equal.
const QString thin = QString(QChar(0x202F)); // the group separator of French figures

// A market record read from the text of a market answer, as the client reads it.
std::optional<GalacticMarket> market(const QByteArray& prices)
{
    // The argument is spliced in as raw JSON, so a case can give prices of the wrong type, such as
    // a text or null, as well as good ones.
    const QByteArray text = R"({"market": {"id": 1, "orbitAngle": 0.5, "basePrices": )" + prices + "}}";
    // The key order is taken from the raw text because a parsed QJsonObject hands its keys back
    // sorted, not in the order they were written. The two names are the path down to the object
    // whose keys are wanted.
    return readGalacticMarket(QJsonDocument::fromJson(text).object().value("market").toObject(),
                              json::memberKeysInOrder(text, QList<QStringView>{u"market", u"basePrices"}));
}

// Records go through the real reader rather than being built by hand, so a case can leave fields
// out. Text that does not parse gives an empty array, so a typo in a case shows up as missing
// routes and not as a parse error.
QList<ShipRoute> routes(const QByteArray& list)
{
    return json::readObjectList<ShipRoute>(QJsonDocument::fromJson(list).array(), readShipRoute);
}

// As with routes, malformed text reads as an empty stock, which then draws as "Entrepôt vide".
QList<InventoryLine> stock(const QByteArray& list)
{
    return readInventory(QJsonDocument::fromJson(list).array());
}

// Items named `name` under `root` that show, top to bottom.
QList<QQuickItem*> shownItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> list;
    for (QQuickItem* item : findAll(root, name)) {
        if (shown(item)) {
            list.append(item);
        }
    }
    // Scene positions are compared because the items can sit under different parents, where their
    // own y values would not be comparable. Items at the same height come out in no fixed order,
    // so this suits names that are stacked vertically.
    std::sort(list.begin(), list.end(),
              [](QQuickItem* a, QQuickItem* b) { return test::sceneBox(a).top() < test::sceneBox(b).top(); });
    return list;
}

QString textOf(QQuickItem* root, const char* name)
{
    QQuickItem* item = findItem(root, QLatin1String(name));
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// What the panel shows, one line per part, top to bottom.
QStringList panelLook(HudHarness& h)
{
    h.settle();
    QQuickItem* body = h.item(QStringLiteral("market-rows"));
    // An empty list equals none of the expected looks, so a panel that was not built fails the
    // comparison instead of crashing the test.
    if (!body) {
        return {};
    }
    // Parts are gathered one kind after another: empty text, titles, prices, the no-route line,
    // then routes. Screen order is therefore compared within a kind only, which is why both titles
    // stand before the price rows in the expected lists.
    QStringList look;
    for (QQuickItem* empty : shownItems(body, QStringLiteral("mp-empty"))) {
        look << QStringLiteral("empty: ") + empty->property("text").toString();
    }
    for (QQuickItem* title : shownItems(body, QStringLiteral("mp-section-title"))) {
        QString line = QStringLiteral("title: ") + textOf(title, "mp-section-title");
        QQuickItem* note = findItem(title, QStringLiteral("mp-tick-note"));
        // The note is added only when it shows: the prices title is expected without one, the
        // sales title with "(tick 5s · ×12/min)".
        if (shown(note)) {
            line += u' ' + note->property("text").toString();
        }
        look << line;
    }
    for (QQuickItem* row : shownItems(body, QStringLiteral("mp-price-row"))) {
        look << textOf(row, "mp-res") + QStringLiteral(" = ") + textOf(row, "mp-price");
    }
    for (QQuickItem* none : shownItems(body, QStringLiteral("mp-empty-routes"))) {
        look << none->property("text").toString();
    }
    for (QQuickItem* block : shownItems(body, QStringLiteral("mp-route"))) {
        // The id and the deletable state come from the button's properties, not from its label. A
        // route without an id has an empty text here, which gives the two spaces in "route  (✕)".
        QQuickItem* del = findItem(block, QStringLiteral("mp-del-btn"));
        look << QStringLiteral("route %1 %2")
                    .arg(del->property("dataRouteId").toString(),
                         del->property("deletable").toBool() ? QStringLiteral("✕") : QStringLiteral("(✕)"));
        // The search starts from the block, so a stock row is listed under the route that holds it
        // and not under a neighbour.
        for (QQuickItem* row : shownItems(block, QStringLiteral("mp-route-row"))) {
            look << QStringList{textOf(row, "mp-route-res"), textOf(row, "mp-route-pct"),
                                textOf(row, "mp-route-stock"), textOf(row, "mp-route-rev")}
                        .join(QStringLiteral(" | "));
        }
        for (QQuickItem* empty : shownItems(block, QStringLiteral("mp-route-empty"))) {
            look << empty->property("text").toString();
        }
    }
    return look;
}

// The title's own text (the section title item holds the label and the note).
const QString pricesTitle = QStringLiteral("title: PRIX DU MARCHÉ");
// The two figures belong together: a tick each 5 seconds makes 60 / 5 = 12 ticks a minute, the
// same 12 that multiplies the revenues expected below.
const QString salesTitle = QStringLiteral("title: VENTES ACTIVES (tick 5s · ×12/min)");

// Runs a table of records through one HUD and compares the whole look each time. Since the cases
// share the harness, each one after the first is also drawn over the previous one, and a row left
// behind would show up as an extra line.
TEST(MarketPanel, DrawsPricesRoutesAndRevenueFromTheRecords)
{
    // 103 is chosen so that 25% is not whole: 25.75 units sold per tick. Rounded down it earns 25
    // × 2 × 12 = 600 a minute; unrounded it would be 618, and rounded up 624, so the expected text
    // tells the three apart.
    const QByteArray ore103 = R"([{"resourceType": "metal_ore", "amount": 103}])";
    const struct
    {
        const char* name;
        // Without a market the panel shows the empty text alone, even when routes and stock are
        // passed, as the first case does.
        std::optional<GalacticMarket> market;
        // Blocks are expected in this order, not by id: route 3 is drawn before route 1 in the
        // case that gives them so.
        QList<ShipRoute> routes;
        // Keyed by the warehouse id as the route gives it, a number or a text. A warehouse missing
        // from the map and one with an empty list both read "Entrepôt vide".
        WarehouseInventories inventories;
        // Revenue is floor(amount × percent / 100) × price × 12. For 16000 units at 50% and a
        // price of 2.5 that is 8000 × 2.5 × 12 = 240000. In the last case 1000 units at 0.5% give
        // 5, and 5 × 1e21 × 12 = 6e22 must be written out in groups of three digits. A resource
        // without a price earns 0 but keeps its row.
        QStringList look;
    } cases[] = {
        {"no market: the two lines alone",
         std::nullopt,
         routes(R"([{"id": 1, "fromWarehouseId": 9, "percentToSend": 25}])"),
         {{JsonId::fromNumber(9), stock(ore103)}},
         {"empty: Aucun marché galactique détecté dans ce système.\nExplorez pour en trouver un."}},
        {"prices, no routes",
         market(R"({"metal_ore": 2, "metal_plate": 15})"),
         {},
         {},
         {pricesTitle, salesTitle, "Minerai de métal = 2 ¢/u", "Plaque de métal = 15 ¢/u",
          "Aucune route de vente active."}},
        // Sorted, the ingot would come first.
        {"prices in the order the server sent them",
         market(R"({"metal_ore": 2, "metal_ingot": 8, "crystal": 40})"),
         {},
         {},
         {pricesTitle, salesTitle, "Minerai de métal = 2 ¢/u", "Lingot de métal = 8 ¢/u", "crystal = 40 ¢/u",
          "Aucune route de vente active."}},
        {"a route: floor(25.75) × 2 × 12",
         market(R"({"metal_ore": 2})"),
         routes(R"([{"id": 7, "fromWarehouseId": 9, "percentToSend": 25}])"),
         {{JsonId::fromNumber(9), stock(ore103)}},
         {pricesTitle, salesTitle, "Minerai de métal = 2 ¢/u", "route 7 ✕",
          "Minerai de métal | 25% | 103 u | +600 ¢/min"}},
        {"stock without a price, amount 0 kept, large figures grouped",
         market(R"({"metal_ore": 2.5})"),
         routes(R"([{"id": "r1", "fromWarehouseId": "w1", "percentToSend": 50}])"),
         {{JsonId::fromText("w1"),
           stock(R"([{"resourceType": "crystal", "amount": 40}, {"resourceType": "metal_ore", "amount": 0},
                     {"resourceType": "metal_ore", "amount": 16000}])")}},
         {pricesTitle, salesTitle, "Minerai de métal = 2,5 ¢/u", "route r1 ✕",
          "crystal | 50% | 40 u | +0 ¢/min", "Minerai de métal | 50% | 0 u | +0 ¢/min",
          "Minerai de métal | 50% | 16" + thin + "000 u | +240" + thin + "000 ¢/min"}},
        {"empty or unfetched warehouses, routes in the order received",
         market(R"({"metal_ore": 2})"),
         routes(R"([{"id": 3, "fromWarehouseId": 30, "percentToSend": 10},
                    {"id": 1, "fromWarehouseId": 10, "percentToSend": 10}])"),
         {{JsonId::fromNumber(30), {}}},
         {pricesTitle, salesTitle, "Minerai de métal = 2 ¢/u", "route 3 ✕", "Entrepôt vide", "route 1 ✕",
          "Entrepôt vide"}},
        // Odd records: a price that is not a number is left out; missing
        // figures count 0; a route without an id cannot be deleted, one
        // without a warehouse has nothing to show.
        {"odd records",
         market(R"({"gold": "cher", "metal_ore": 2, "gas": null, "metal_plate": 15})"),
         routes(R"([{"fromWarehouseId": 9, "percentToSend": 25}, {"id": 2, "percentToSend": 25},
                    {"id": 4, "fromWarehouseId": 9}])"),
         {{JsonId::fromNumber(9), stock(R"([{"resourceType": "metal_ore"}, {"amount": 5},
                                            {"resourceType": "metal_plate", "amount": "12"}])")}},
         {pricesTitle, salesTitle, "Minerai de métal = 2 ¢/u", "Plaque de métal = 15 ¢/u", "route  (✕)",
          "Minerai de métal | 25% | 0 u | +0 ¢/min", " | 25% | 5 u | +0 ¢/min",
          "Plaque de métal | 25% | 0 u | +0 ¢/min", "route 2 ✕", "Entrepôt vide", "route 4 ✕",
          "Minerai de métal | 0% | 0 u | +0 ¢/min", " | 0% | 5 u | +0 ¢/min",
          "Plaque de métal | 0% | 0 u | +0 ¢/min"}},
        {"figures that would read with an exponent",
         market(R"({"metal_ore": 1e21})"),
         routes(R"([{"id": 1, "fromWarehouseId": 9, "percentToSend": 0.5}])"),
         {{JsonId::fromNumber(9), stock(R"([{"resourceType": "metal_ore", "amount": 1000}])")}},
         {pricesTitle, salesTitle,
          "Minerai de métal = 1" + thin + "000" + thin + "000" + thin + "000" + thin + "000" + thin + "000" +
              thin + "000" + thin + "000 ¢/u",
          "route 1 ✕",
          "Minerai de métal | 0,5% | 1" + thin + "000 u | +60" + thin + "000" + thin + "000" + thin + "000" +
              thin + "000" + thin + "000" + thin + "000" + thin + "000 ¢/min"}},
    };
    HudHarness h;
    h.hud.installHud({});
    // The tests here press this key after installing the HUD and before they read the panel.
    h.press(QStringLiteral("3"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The delete action is null in the whole table, yet routes with an id still expect a plain
        // "✕": whether a cross is deletable follows from the id, not from there being an action.
        h.hud.renderMarketPanel(c.market, c.routes, c.inventories, marketTickSeconds, nullptr);
        EXPECT_EQ(panelLook(h), c.look);
    }
}

// Checks that resource names cannot change the layout: tags, a very long word and a line break
// must all stay within one line and inside the panel.
TEST(MarketPanel, ServerNamesStayPlainTextOnOneLine)
{
    const QString markup = QStringLiteral("<b>gold</b><br/><img src=x>");
    const QString longName = QString(200, u'w');
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("3"));
    // Filled by hand instead of through market(), so the map and the order list have to name the
    // same keys.
    GalacticMarket m;
    m.basePrices = {{markup, 3}, {longName, 4}};
    m.basePricesOrder = {markup, longName};
    // The long name gets a line break here as well, so the stock row has to cope with both too
    // much width and a second line.
    QList<InventoryLine> lines{{markup, 10}, {longName + QStringLiteral("\nsecond line"), 10}};
    ShipRoute route{JsonId::fromNumber(1), JsonId::fromNumber(9), 50};
    h.hud.renderMarketPanel(m, {route}, {{JsonId::fromNumber(9), lines}}, marketTickSeconds, nullptr);
    h.settle();
    QQuickItem* body = h.item(QStringLiteral("market-rows"));
    // Price names come first in the joined list, so names[0] below is the price row of the markup
    // name. Two prices and two stock lines make the four expected.
    const QList<QQuickItem*> names =
        findAll(body, QStringLiteral("mp-res")) + findAll(body, QStringLiteral("mp-route-res"));
    ASSERT_EQ(names.size(), 4);
    const qreal bodyWidth = body->width();
    for (QQuickItem* name : names) {
        SCOPED_TRACE(name->property("text").toString().left(20).toStdString());
        // With plain text the tags are shown as typed and the img tag is never acted on.
        EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(name->property("lineCount").toInt(), 1);
        // The right edges are compared in scene coordinates because the name and the body have
        // different parents.
        EXPECT_LE(test::sceneBox(name).right(), test::sceneBox(body).right());
        // Bounds the height as well as the line count, so a name cannot stretch its row.
        EXPECT_LT(name->height(), 30);
    }
    // The text must arrive unchanged: the markup is neither stripped nor escaped.
    EXPECT_EQ(names[0]->property("text").toString(), markup);
    // Makes sure the body really has a width, without which the edge comparison above would say
    // little.
    EXPECT_GT(bodyWidth, 0);
}

// Clicks each cross in turn and records which ids the action receives, then draws again to see
// which action the crosses call.
TEST(MarketPanel, EachCrossDeletesItsOwnRouteAndOnlyARouteWithAnId)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("3"));
    QStringList asked;
    const auto onDelete = [&asked](const JsonId& id) { asked << id.toText(); };
    h.hud.renderMarketPanel(market(R"({"metal_ore": 2})"),
                            routes(R"([{"id": 5, "fromWarehouseId": 1}, {"fromWarehouseId": 1},
                                       {"id": "abc", "fromWarehouseId": 1}])"),
                            {}, marketTickSeconds, onDelete);
    h.settle();
    const QList<QQuickItem*> crosses =
        shownItems(h.item(QStringLiteral("market-rows")), QStringLiteral("mp-del-btn"));
    // The route without an id still has its cross, so three are found although only two can
    // delete.
    ASSERT_EQ(crosses.size(), 3);
    for (QQuickItem* cross : crosses) {
        EXPECT_EQ(cross->property("text").toString(), QStringLiteral("✕"));
        h.click(cross);
    }
    // The middle click reaches a route without an id and adds nothing; the other two arrive in
    // click order, the number 5 as the text "5".
    EXPECT_EQ(asked, (QStringList{"5", "abc"}));

    // The same content drawn again with another action: the crosses take the new one.
    QStringList askedAgain;
    h.hud.renderMarketPanel(
        market(R"({"metal_ore": 2})"), routes(R"([{"id": 5, "fromWarehouseId": 1}, {"fromWarehouseId": 1},
                                       {"id": "abc", "fromWarehouseId": 1}])"),
        {}, marketTickSeconds, [&askedAgain](const JsonId& id) { askedAgain << id.toText(); });
    // This cross was found before the second drawing, so the click also depends on a redraw with
    // the same content keeping its items.
    h.click(crosses[0]);
    EXPECT_EQ(askedAgain, QStringList{"5"});
    // Still two entries: the first action is no longer called once another has been given.
    EXPECT_EQ(asked.size(), 2);

    // The empty market's drawing has no action: nothing to click, nothing asked.
    asked.clear();
    h.hud.renderMarketPanel(std::nullopt, {}, {}, marketTickSeconds, nullptr);
    // Called directly on the panel's object, since this drawing has no cross to click. It must
    // cope with a null action and no routes.
    h.hud.market()->deleteClicked(0);
    EXPECT_TRUE(asked.isEmpty());
}

TEST(MarketPanel, LoadingUntilDrawnAndAgainAfterRemoval)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("3"));
    h.settle();
    EXPECT_EQ(h.text(QStringLiteral("market-rows")), QStringLiteral("Chargement…"));
    // Loading and "no market" are different states, so the empty text must not show before a first
    // drawing.
    EXPECT_FALSE(shown(findItem(h.item(QStringLiteral("market-rows")), QStringLiteral("mp-empty"))));

    h.hud.renderMarketPanel(market(R"({"metal_ore": 2})"), {}, {}, marketTickSeconds, nullptr);
    h.settle();
    // The loading text is emptied by the first drawing.
    EXPECT_EQ(h.text(QStringLiteral("market-rows")), QString());
    // The number identifies this load, so that loadCurrent can later tell whether its answer is
    // still wanted.
    const int generation = h.hud.market()->startLoad();

    // Sign-out: the content goes, and so does any load under way.
    h.hud.removeHud();
    EXPECT_FALSE(h.hud.market()->drawn());
    // A load begun before the removal must no longer count as current; otherwise a late answer
    // could fill the panel after sign-out.
    EXPECT_FALSE(h.hud.market()->loadCurrent(generation));
    h.hud.renderMarketPanel(std::nullopt, {}, {}, marketTickSeconds, nullptr); // not installed: ignored
    EXPECT_FALSE(h.hud.market()->drawn());
    h.hud.installHud({});
    h.press(QStringLiteral("3"));
    h.settle();
    // A newly installed HUD starts from the loading text again and does not bring back the earlier
    // prices.
    EXPECT_EQ(h.text(QStringLiteral("market-rows")), QStringLiteral("Chargement…"));
}

// Compares item pointers across drawings, to see that blocks are updated in place rather than
// built anew.
TEST(MarketPanel, ARedrawKeepsTheBlocksThatStay)
{
    HudHarness h;
    h.hud.installHud({});
    h.press(QStringLiteral("3"));
    // Draws, settles and returns the route blocks, with the ore amount and the route list as the
    // only things that vary.
    const auto draw = [&h](int amount, const QByteArray& list) {
        h.hud.renderMarketPanel(
            market(R"({"metal_ore": 2})"), routes(list),
            {{JsonId::fromNumber(9),
              {{QStringLiteral("metal_ore"), double(amount)}, {QStringLiteral("metal_plate"), 1.0}}}},
            marketTickSeconds, nullptr);
        h.settle();
        return findAll(h.item(QStringLiteral("market-rows")), QStringLiteral("mp-route"));
    };
    const QByteArray two = R"([{"id": 1, "fromWarehouseId": 9, "percentToSend": 25},
                               {"id": 2, "fromWarehouseId": 9, "percentToSend": 50}])";
    const QList<QQuickItem*> before = draw(103, two);
    ASSERT_EQ(before.size(), 2);
    const QList<QQuickItem*> after = draw(400, two);
    // Equal pointers in equal order: a new amount alone must not replace any block.
    EXPECT_EQ(after, before);
    const QStringList look = panelLook(h);
    // Keeping the blocks must not keep old figures: 25% of 400 is 100, and 100 × 2 × 12 = 2400.
    EXPECT_TRUE(look.contains(QStringLiteral("Minerai de métal | 25% | 400 u | +2") + thin +
                              QStringLiteral("400 ¢/min")))
        << look.join(u'\n').toStdString();
    // One route deleted: one block left, showing the other route.
    const QList<QQuickItem*> one = draw(400, R"([{"id": 2, "fromWarehouseId": 9, "percentToSend": 50}])");
    ASSERT_EQ(one.size(), 1);
    // The id is checked on the block that is left, whichever item that is, so it must carry the
    // data of route 2.
    EXPECT_EQ(findItem(one[0], QStringLiteral("mp-del-btn"))->property("dataRouteId").toString(), u"2");
}

} // namespace
