// The research, market and empire panels of the whole client against the real
// game server, two players in real windows: A buys a technology, reads the
// galactic market and deletes the sale route the server made, invites B; B
// joins with the code from the clipboard; A follows B's moves in the empire
// panel.

#include "e2e_client.h"
#include "french_format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

// Plays one long scenario in which the stages run in order and lean on what earlier ones left
// behind: the sale route exists once a planet has been entered, and B can join because A's code is
// on the clipboard. Small helpers find interface items by name and turn them into plain strings or
// rows. The test drives the windows with clicks and keys, polls those helpers until the expected
// text shows, and compares some results with what the server answers over REST. Where a later step
// would dereference a missing result, a fatal assertion ends the run first.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

using namespace velmora;
using namespace velmora::test;

namespace {

// Treats a hidden item as absent, so a poll on this lookup waits for the item to be shown, not
// merely created. The result can be null and callers test it.
QQuickItem* shownItem(QQuickItem* root, const QString& name)
{
    return findItem(root, name, Visibility::VisibleOnly);
}

QStringList textsOf(QQuickItem* root, const QString& name)
{
    QStringList texts;
    for (QQuickItem* item : findAll(root, name)) {
        // isVisible is also false when a parent is hidden, so the sizes and texts the test
        // compares cover shown items and leave out those of a closed panel.
        if (item->isVisible()) {
            texts.append(textOf(item));
        }
    }
    return texts;
}

// Opens the flyout panel of a dock button and waits until it shows.
QQuickItem* openFlyout(TestClient& c, const QString& panel)
{
    clickItem(c, itemWith(c.window.contentItem(), QStringLiteral("dock-btn"), "dataAction", panel),
              "a dock button");
    // A fatal assertion needs a function returning void, so a timeout is recorded here and
    // execution goes on; a caller that uses the returned panel must check it for null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.client->hud().openFlyout() == panel; }, networkWaitMs));
    return c.item(QStringLiteral("hud-fp-") + panel);
}

QString creditsShown(TestClient& c)
{
    for (const QVariant& entry : c.client->hud().counters()) {
        const QVariantMap counter = entry.toMap();
        if (counter.value(QStringLiteral("key")).toString() == u"credits") {
            return counter.value(QStringLiteral("value")).toString();
        }
    }
    // No counter with the key "credits" gives an empty string, which cannot equal a formatted
    // balance, so a poll simply keeps waiting.
    return {};
}

// The member rows of the empire panel: name → (online, activity, role).
struct MemberRow
{
    QString name;
    // False by default, so a default row standing in for a missing member reads as offline.
    bool online = false;
    QString activity;
    QString role;
};

QList<MemberRow> memberRows(TestClient& c)
{
    // Copies the values out at each call instead of keeping item pointers, so a row read earlier
    // stays valid even if the list rebuilds its items.
    QList<MemberRow> rows;
    QQuickItem* list = shownItem(c.window.contentItem(), QStringLiteral("empire-member-list"));
    if (!list) {
        // A closed panel looks the same as an empty list; polls therefore keep going until the
        // panel shows its rows.
        return rows;
    }
    for (QQuickItem* row : findAll(list, QStringLiteral("em-row"))) {
        if (!row->isVisible()) {
            continue;
        }
        MemberRow r;
        r.name = textOf(findItem(row, QStringLiteral("em-name")));
        r.online = row->property("online").toBool();
        QQuickItem* activity = findItem(row, QStringLiteral("em-activity"));
        // Text left in a hidden label is not reported: the activity is empty unless the player can
        // read it.
        r.activity = activity && activity->isVisible() ? textOf(activity) : QString();
        r.role = textOf(findItem(row, QStringLiteral("em-role")));
        rows.append(r);
    }
    return rows;
}

std::optional<MemberRow> rowOf(TestClient& c, const QString& name)
{
    // Matches the exact name and returns the first hit. Pollers call this afresh each time, since
    // a row they already hold does not follow later changes.
    for (const MemberRow& row : memberRows(c)) {
        if (row.name == name) {
            return row;
        }
    }
    return std::nullopt;
}

// Signs in on the "Rejoindre" tab of the sign-in screen with `code`, typing
// into the fields as a player does.
void signInToJoin(TestClient& c, const QString& email, const QString& password, const QString& code)
{
    // qWait runs the event loop, so bindings, layout and focus changes caused by the previous step
    // are handled before the next item is looked up.
    const auto settle = [] { QTest::qWait(30); };
    settle();
    QQuickItem* tab = itemWith(c.window.contentItem(), QStringLiteral("login-tab"), "dataTab",
                               QStringLiteral("join"));
    ASSERT_TRUE(tab);
    QTest::mouseClick(&c.window, Qt::LeftButton, {}, tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    // The click takes effect through the event loop; typing before the mode has changed would look
    // for fields that may not be shown yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->flow().mode() == u"join"; }, 5000));
    const auto type = [&](const QString& field, const QString& value) {
        settle();
        QQuickItem* found = shownItem(c.window.contentItem(), field);
        // Inside the lambda a fatal failure returns from the lambda alone, so the caller's
        // HasFatalFailure check is what stops the test.
        ASSERT_TRUE(found) << field.toStdString();
        // Key events are sent to the window, which passes them to the item holding focus; without
        // this the text would land in another field.
        found->forceActiveFocus();
        for (const QChar ch : value) {
            // toLatin1 turns a character outside Latin-1 into 0, so the values typed here must
            // stay within that set.
            QTest::keyClick(&c.window, ch.toLatin1());
        }
    };
    type(QStringLiteral("join-email"), email);
    type(QStringLiteral("join-pass"), password);
    type(QStringLiteral("join-token"), code);
    settle();
    QQuickItem* button = shownItem(c.window.contentItem(), QStringLiteral("btn-join"));
    ASSERT_TRUE(button);
    // Returns right after the click without waiting for the sign-in to finish; the caller waits
    // for the game to appear.
    QTest::mouseClick(&c.window, Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
}

} // namespace

TEST(HudPanelsE2e, ResearchMarketAndEmpireBetweenTwoPlayers)
{
    // Declared first and so destroyed last: the server outlives the accounts and clients that talk
    // to it.
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Account a(server.apiBase());
    ASSERT_TRUE(a.found(QStringLiteral("vega"), QStringLiteral("Vega Mining")));
    TestClient ca(server, a);
    ca.startAndWaitForMap();
    // A fatal assertion inside a helper leaves only that helper, so the test has to check for it
    // before using the map.
    ASSERT_FALSE(HasFatalFailure());

    // Research: the first technology is bought with a real click.
    const std::optional<double> creditsBefore = a.credits();
    ASSERT_TRUE(creditsBefore);
    QQuickItem* research = openFlyout(ca, QStringLiteral("research"));
    ASSERT_TRUE(research);
    QQuickItem* node = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The nodes are searched again at each poll, as the tree may still be filling. Being
            // present is not enough: the status must also say the technology can be bought.
            for (QQuickItem* n : findAll(research, QStringLiteral("rt-node"))) {
                const auto* state = n->property("node").value<QObject*>();
                if (state && state->property("techId").toString() == u"basic_transport" &&
                    state->property("status").toString() == u"rt-available") {
                    node = n;
                }
            }
            return node != nullptr;
        },
        networkWaitMs))
        << "basic_transport is not for sale";
    clickItem(ca, node, "the basic_transport node");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searches under the very item that was clicked, so this relies on that item surviving
            // the purchase.
            QQuickItem* done = shownItem(node, QStringLiteral("rt-badge-done"));
            return done && textOf(done) == u"ACQUIS";
        },
        networkWaitMs))
        << "the node does not read ACQUIS";
    // The server's balance must drop by exactly 250: 1600 before would give 1350 after. A failed
    // balance request gives no value and fails the comparison too.
    EXPECT_EQ(a.credits(), *creditsBefore - 250);
    EXPECT_TRUE(QTest::qWaitFor([&] { return creditsShown(ca) == formatFrenchNumber(*creditsBefore - 250, 3); }, 10000))
        << creditsShown(ca).toStdString();
    ca.window.grabWindow().save(outputPath(QStringLiteral("panels_research_bought")));
    ca.client->hud().closeFlyoutPanel(QStringLiteral("research"));

    // The market marker opens the market panel with the three base prices.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ca.map().objects().galacticMarketObject != nullptr; },
                                networkWaitMs));
    const auto clickMarket = [&] {
        // The click is aimed at a world position as the camera sees it, so a moving camera or an
        // outdated matrix would send it beside the marker. The marker is fetched anew at each use
        // and no pointer is kept between the two visits.
        ca.waitForCameraToRest();
        ca.map().objects().galacticMarketObject->updateWorldMatrix(true, false);
        ca.click(ca.map().objects().galacticMarketObject->worldPosition());
    };
    clickMarket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ca.client->hud().openFlyout() == u"market"; }, 5000));
    QQuickItem* market = ca.item(QStringLiteral("hud-fp-market"));
    ASSERT_TRUE(market);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textsOf(market, QStringLiteral("mp-price")).size() == 3; },
                                networkWaitMs))
        << textsOf(market, QStringLiteral("mp-price")).join(" | ").toStdString();
    EXPECT_TRUE(textsOf(market, QStringLiteral("mp-res")).contains(QStringLiteral("Minerai de métal")));
    // The starting point for the next stage: with no route listed now, the one seen later must
    // come from entering the planet.
    EXPECT_TRUE(textsOf(market, QStringLiteral("mp-empty-routes")).contains(u"Aucune route de vente active."));

    // Entering a planet makes its warehouse's sale route; back on the map the
    // marker's reload shows it.
    ca.client->hud().closeFlyoutPanel(QStringLiteral("market"));
    const std::optional<world::PlanetObject> planet = enterByClick(ca);
    ASSERT_TRUE(planet);
    ASSERT_TRUE(waitForSurface(ca, *planet));
    ca.client->hud().exitSurfaceClicked();
    // The marker belongs to the map, so the surface must be left for good before it is clicked
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ca.surface().activePlanetId.has_value(); }, networkWaitMs));
    clickMarket();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ca.client->hud().openFlyout() == u"market"; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownItem(market, QStringLiteral("mp-del-btn")) != nullptr; },
                                networkWaitMs))
        << "no sale route after entering a planet";
    // A new warehouse holds nothing yet.
    EXPECT_TRUE(textsOf(market, QStringLiteral("mp-route-empty")).contains(u"Entrepôt vide"))
        << textsOf(market, QStringLiteral("mp-route-empty")).join(" | ").toStdString();
    ca.window.grabWindow().save(outputPath(QStringLiteral("panels_market_route")));

    // Deleting it: the reload shows no route, and the server has none.
    clickItem(ca, shownItem(market, QStringLiteral("mp-del-btn")), "the route's ✕");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textsOf(market, QStringLiteral("mp-empty-routes")).contains(u"Aucune route de vente active."); },
        networkWaitMs));
    const auto routes = await(a.api.getShipRoutes(), "sale routes");
    // Two levels to unwrap: the outer value is missing when the request gave no answer, the inner
    // one when the answer holds no list. Both must be there before the list is read.
    ASSERT_TRUE(routes && *routes);
    EXPECT_TRUE((*routes)->isEmpty());

    // An invitation code, copied to the clipboard.
    QQuickItem* empire = openFlyout(ca, QStringLiteral("empire"));
    ASSERT_TRUE(empire);
    clickItem(ca, shownItem(empire, QStringLiteral("empire-invite-btn")), "Générer un lien");
    QQuickItem* token = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            token = shownItem(empire, QStringLiteral("empire-invite-token"));
            return token && !textOf(token).isEmpty();
        },
        networkWaitMs));
    // Taken from the label before the copy button is pressed, so the clipboard is compared with
    // what the player saw.
    const QString code = textOf(token);
    clickItem(ca, shownItem(empire, QStringLiteral("empire-copy-btn")), "Copier");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shownItem(empire, QStringLiteral("empire-copy-ok")) != nullptr; }, 5000));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    ca.window.grabWindow().save(outputPath(QStringLiteral("panels_empire_code")));
    ca.client->hud().closeFlyoutPanel(QStringLiteral("empire"));

    // B, an account made over REST, joins on the sign-in screen with the
    // clipboard's text.
    Account b(server.apiBase());
    ASSERT_TRUE(b.registerAs(QStringLiteral("lyra")));
    // This client gets a fresh account that has not signed in, not b, so it has to pass through
    // the sign-in screen. The credentials typed below must match those registerAs gave to lyra.
    auto cb = std::make_unique<TestClient>(server, Account(server.apiBase()));
    cb->client->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cb->client->flow().mode() == u"login"; }, networkWaitMs));
    signInToJoin(*cb, QStringLiteral("lyra@example.org"), QStringLiteral("password-1"),
                 QGuiApplication::clipboard()->text());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The view is tested before the scene is asked for. The live connection is part of the
            // condition because the next stages watch B's presence and moves from A's panel.
            world::WorldView* view = cb->client->map().viewItem();
            return view && cb->map().hasScene() && cb->client->realtime().isConnected();
        },
        renderWaitMs))
        << "B does not reach the game";

    // A opens EMPIRE: both online, A the head.
    openFlyout(ca, QStringLiteral("empire"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return memberRows(ca).size() == 2; }, networkWaitMs));
    const std::optional<MemberRow> rowA = rowOf(ca, QStringLiteral("vega"));
    std::optional<MemberRow> rowB = rowOf(ca, QStringLiteral("lyra"));
    ASSERT_TRUE(rowA && rowB);
    EXPECT_TRUE(rowA->online);
    EXPECT_EQ(rowA->role, QStringLiteral("CHEF"));
    EXPECT_TRUE(rowB->online);
    EXPECT_EQ(rowB->role, QStringLiteral("MEMBRE"));
    // Before B's first visit to a planet no activity shows at all; "En orbite" is expected only
    // after leaving one.
    EXPECT_TRUE(rowB->activity.isEmpty());

    // B enters a planet, then leaves it, then signs out.
    const std::optional<world::PlanetObject> planetB = enterByClick(*cb);
    ASSERT_TRUE(planetB);
    const QString planetName = planetB->planet.name.value_or(QString());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Assigned outside the lambda so that the failure message can print the last row seen.
            rowB = rowOf(ca, QStringLiteral("lyra"));
            return rowB && rowB->activity == QStringLiteral("Sur ") + planetName;
        },
        networkWaitMs))
        << (rowB ? rowB->activity.toStdString() : "no row");
    ca.window.grabWindow().save(outputPath(QStringLiteral("panels_empire_members")));
    // A can learn of the move before B's surface has finished loading, so B waits for it before
    // leaving.
    ASSERT_TRUE(waitForSurface(*cb, *planetB));
    cb->client->hud().exitSurfaceClicked();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            rowB = rowOf(ca, QStringLiteral("lyra"));
            return rowB && rowB->activity == u"En orbite";
        },
        networkWaitMs));
    cb->client->hud().logoutClicked();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            rowB = rowOf(ca, QStringLiteral("lyra"));
            // The row must still be there: signing out turns a member offline but does not take
            // them off the list, and a vanished row must not pass for an offline one.
            return rowB && !rowB->online;
        },
        networkWaitMs));
    EXPECT_TRUE(rowOf(ca, QStringLiteral("vega")).value_or(MemberRow{}).online);
}
