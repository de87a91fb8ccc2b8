// The admin overlay over a scripted server: the reset command with its
// confirmation, its feedback for every kind of answer, the buttons held while a
// reset and its economy refresh run, late answers after sign-out, and the
// tuning and target controls writing their records.

#include "admin_overlay.h"
#include "flow_harness.h"
#include "memory_calibration_store.h"
#include "scripted_http_peer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtQml/qqmlextensionplugin.h>

// Static QML plugins are linked in and registered only when something refers to them; without
// these lines the engine can't resolve the modules' imports.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AdminPlugin)

using namespace velmora;
using velmora::test::findAll;

namespace {

// Types `keys` one key at a time into the window's focused item.
void typeKeys(QWindow& window, const QString& keys)
{
    // toLatin1() gives 0 for a character outside Latin-1, so `keys` must stay within that range.
    for (const QChar c : keys) {
        QTest::keyClick(&window, c.toLatin1());
    }
}

const QByteArray resetPath = "POST /api/admin/reset-player";
const QByteArray economyPath = "GET /api/economy/state";
const QByteArray researchPath = "GET /api/research";

// The starter reset test spells these counts out again in its expected feedback, so a change here
// needs the same change there.
const QByteArray fullAnswer = R"({"result":{"username":"bob","creditsAfterReset":1600,"wipedActionLog":false,
    "deleted":{"inventories":1,"facilities":2,"planetFacilities":1,"transportRoutes":1,"marketOrders":0,
    "marketTrades":0,"contracts":0,"researchUnlocks":3,"actionLog":0}}})";


// A base class of its own, so that the peer is listening before FlowHarness asks for its origin,
// and is destroyed after it. As a member of AdminFlow it would be built too late.
struct ScriptedServer
{
    test::ScriptedHttpPeer peer;
};

struct AdminFlow : ScriptedServer, test::FlowHarness
{
    // Leaves every test with a started game and the admin panel open. The answers are scripted
    // before startGame(), since a path without a script gets a 404.
    AdminFlow()
        : FlowHarness(peer.origin()),
          overlay(admin, session, api, calibration, &store, QStringLiteral("demo"))
    {
        // The game screen's overlay layer, above the content like the layout's.
        overlayItem = std::make_unique<QQuickItem>();
        overlayItem->setObjectName(QStringLiteral("admin-overlay"));
        overlayItem->setParentItem(h.window.contentItem());
        overlayItem->setSize(QSizeF(1280, 800));
        // Hidden at first, so that a visible overlay can only come from open().
        overlayItem->setVisible(false);
        overlayItem->setZ(50);
        overlay.setEngine(&h.engine);
        overlay.ports.findOverlay = [this] { return overlayItem.get(); };
        overlay.ports.refreshEconomy = [this] { return flow.refreshEconomy(); };
        // Counted rather than done: the tests need to know only when a rebuild is asked for.
        overlay.ports.rebuildActivePlanet = [this] { ++rebuilds; };
        // Reads the flag on each call, so a test can switch between a working and a failing
        // clipboard midway.
        overlay.ports.writeClipboard = [this](const QString&) { return clipboardWorks; };
        // Two buildings and two routes, the second without an id, which gives the target list six
        // entries.
        overlay.ports.targets = [] {
            return admin::AdminTargets{2, {QStringLiteral("route-abcdef-1"), QString()}};
        };
        flow.world.openAdminOverlay = [this] { overlay.open(); };

        peer.script(economyPath, 200,
                    R"({"needsSetup":false,"company":{"name":"orion","credits":900},"inventory":[]})");
        peer.script("GET /api/admin/me", 200, R"({"admin":true,"username":"root"})");
        peer.script(researchPath, 200, R"({"unlockedTechs":[]})");
        peer.script(resetPath, 200, fullAnswer);
        flow.startGame();
        // The click on the admin button would miss while the HUD still hides it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return h.hud.adminVisible(); }));
        h.click(h.item(QStringLiteral("hp-admin-btn")));
        // confirmDialog() dereferences the view, so no test may start before it exists.
        EXPECT_TRUE(QTest::qWaitFor([this] { return overlay.view() != nullptr; }));
    }

    // Lets go of any answer a test still holds, then spins the event loop while the overlay and
    // its state are alive, so that late replies don't arrive in the middle of destruction.
    // Releasing a path that was never held does nothing.
    ~AdminFlow()
    {
        for (const QByteArray& path : {resetPath, economyPath, researchPath}) {
            peer.release(path);
        }
        QTest::qWait(200);
    }

    QQuickItem* item(const QString& name) { return h.item(name); }

    // Scrolls the panel until `target` shows, then clicks it.
    void click(QQuickItem* target)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(target, nullptr);
        QQuickItem* scroll = h.item(QStringLiteral("adm-scroll"));
        ASSERT_NE(scroll, nullptr);
        auto* content = scroll->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        // Measured in the content's coordinates, which don't change with the current scroll
        // position.
        const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
        // Never below 0, because std::clamp needs its upper bound to be at least the lower one
        // when the content is shorter than the view.
        const qreal most = std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height());
        // Leaves 40 pixels above the target where the range allows. With content 1000 high in a
        // view of 600, a target at 700 asks for 660 and gets the limit of 400.
        scroll->setProperty("contentY", std::clamp(y - 40, 0.0, most));
        h.click(target);
    }
    QString text(const QString& name) { return h.text(name); }

    // Types `keys` into the field named `name`, replacing what it holds.
    void type(const QString& name, const QString& keys)
    {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr);
        // Key events go to the window's focused item, so focus has to move before the first key.
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        // Deletes the selection, so empty `keys` leave an empty field instead of the old text.
        QTest::keyClick(&h.window, Qt::Key_Backspace);
        typeKeys(h.window, keys);
    }

    // Commits a tuning field as Enter does.
    void commit(const QString& name, const QString& keys)
    {
        type(name, keys);
        QTest::keyClick(&h.window, Qt::Key_Return);
    }

    // Looked up afresh on each call; it needs a view that exists.
    QObject* confirmDialog() { return overlay.view()->findChild<QObject*>(QStringLiteral("admin-confirm")); }

    void answerConfirm(bool ok)
    {
        // Answers only a dialog that reports itself open, so a question that never appears fails
        // here instead of being accepted unseen.
        ASSERT_TRUE(QTest::qWaitFor([this] { return confirmDialog()->property("opened").toBool(); }));
        QMetaObject::invokeMethod(confirmDialog(), ok ? "accept" : "reject");
    }

    qsizetype count(const QByteArray& request) const { return peer.requests().count(request); }

    QJsonObject lastResetBody() const
    {
        // The peer appends to both lists together, so an index into the requests also fits the
        // bodies. With no reset sent, the result is an empty object.
        const qsizetype i = peer.requests().lastIndexOf(resetPath);
        return i < 0 ? QJsonObject() : QJsonDocument::fromJson(peer.bodies().at(i)).object();
    }

    // The overlay is built from the three members above it, so they must be declared first: they
    // are then constructed before it and destroyed after it.
    AdminState admin;
    surface::CalibrationRecords calibration;
    test::MemoryCalibrationStore store;
    admin::AdminOverlay overlay;
    std::unique_ptr<QQuickItem> overlayItem;
    int rebuilds = 0;
    bool clipboardWorks = true;
};

TEST(AdminOverlayRules, CreditsTextBecomesAWholeNumberOrZero)
{
    // A fraction is cut, not rounded: "12.7" gives 12. Negative input gives 0, and so does
    // "1e400", which is beyond the range of a double.
    const struct
    {
        const char* text;
        qint64 credits;
    } cases[] = {{"-5", 0},    {"12.7", 12},   {"", 0},    {"abc", 0},
                 {"1e400", 0}, {"1600", 1600}, {"nan", 0}, {"inf", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(admin::creditsFromText(QString::fromUtf8(c.text)), c.credits) << c.text;
    }
}

TEST(AdminOverlayRules, TargetOptionsListBuildingsDronesThenAntennas)
{
    // Starts at a value that is no index, so a call that leaves it untouched shows up in the last
    // check.
    int selected = -2;
    const QVariantList options = admin::adminTargetOptions({2, {QStringLiteral("route-abcdef-1"), QString()}},
                                                           QStringLiteral("drone"), 1, &selected);
    QStringList texts, values;
    for (const QVariant& o : options) {
        texts << o.toMap().value("text").toString();
        values << o.toMap().value("value").toString();
    }
    EXPECT_EQ(values,
              QStringList({"extractor:0", "extractor:1", "drone:0", "drone:1", "lampes:0", "lampes:1"}));
    // Numbers in the texts start at 1 while the values start at 0. A route id is cut to its first
    // six characters, "route-abcdef-1" to "route-", and an empty id drops the brackets altogether.
    EXPECT_EQ(texts,
              QStringList({QString::fromUtf8("🏗 Extracteur #1"), QString::fromUtf8("🏗 Extracteur #2"),
                           QString::fromUtf8("🚁 Drone #1 (route-)"), QString::fromUtf8("🚁 Drone #2"),
                           QString::fromUtf8("⚡ Antennes #1"), QString::fromUtf8("⚡ Antennes #2")}));
    // Drone 1 follows the two extractors and drone 0: 2 + 1 = 3.
    EXPECT_EQ(selected, 3);
}

TEST(AdminOverlayFlow, CreditsFieldAndTargetFieldSetTheStateAsTyped)
{
    AdminFlow f;
    // The order matters: the empty text comes right after 12, so it must bring the credits back to
    // 0 rather than leave the last good number.
    const struct
    {
        const char* typed;
        qint64 credits;
    } cases[] = {{"-5", 0}, {"12.7", 12}, {"", 0}, {"abc", 0}, {"1e400", 0}, {"250", 250}};
    for (const auto& c : cases) {
        f.type(QStringLiteral("admin-credits"), QString::fromUtf8(c.typed));
        EXPECT_EQ(f.admin.resetCredits, c.credits) << c.typed;
    }
    // The spaces around the name are cut before it reaches the state.
    f.type(QStringLiteral("admin-target"), QStringLiteral("  bob "));
    EXPECT_EQ(f.admin.targetUsername, "bob");
    // A digit typed in a field is text, not the HUD's panel shortcut.
    f.type(QStringLiteral("admin-target"), QStringLiteral("2"));
    EXPECT_EQ(f.admin.targetUsername, "2");
    // An open flyout would mean that the HUD had also acted on the "2".
    EXPECT_TRUE(f.h.hud.openFlyout().isEmpty());
}

TEST(AdminOverlayFlow, StarterResetShowsItsValuesAsksThenReportsTheCounts)
{
    AdminFlow f;
    f.type(QStringLiteral("admin-target"), QStringLiteral("bob"));
    // Differs from what the button sets, so the 1600 below can only come from the click.
    f.type(QStringLiteral("admin-credits"), QStringLiteral("7"));
    // Counted just before the reset, so that earlier economy requests can't satisfy the last
    // check.
    const qsizetype economyBefore = f.count(economyPath);
    f.click(f.item(QStringLiteral("admin-starter-1500")));
    // Drawn before the question: the credits field already shows the amount sent.
    EXPECT_EQ(f.text(QStringLiteral("admin-credits")), "1600");
    EXPECT_TRUE(f.overlay.confirmText().endsWith("(credits=1600, wipeLog=non) ?"))
        << f.overlay.confirmText().toStdString();
    EXPECT_EQ(f.overlay.confirmText(), "Confirmer reset admin de bob (credits=1600, wipeLog=non) ?");
    f.answerConfirm(true);
    // Both halves are needed: busy is still false before the request goes out, and the count
    // reaches 1 before the answer has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.admin.busy && f.count(resetPath) == 1; }));
    const QJsonObject body = f.lastResetBody();
    EXPECT_EQ(body.value("username").toString(), "bob");
    EXPECT_EQ(body.value("resetCreditsTo").toInt(), 1600);
    // The default of true makes a missing field fail as well.
    EXPECT_FALSE(body.value("wipeActionLog").toBool(true));
    EXPECT_EQ(
        f.text(QStringLiteral("adm-feedback")),
        "OK: bob reset.\nCredits apres reset: 1600\nWipe action log: non\n"
        "Supprimes -> inv:1, fac:2, pf:1, routes:1, orders:0, trades:0, contracts:0, research:3, logs:0");
    // A successful reset must also fetch the economy again.
    EXPECT_GT(f.count(economyPath), economyBefore);
}

TEST(AdminOverlayFlow, EveryKindOfAnswerGivesItsFeedback)
{
    // The server's own error text doesn't reach the user: "Forbidden" shows as "Action non
    // autorisée". A 200 without a result counts as a failure, while an empty result is a success
    // that names the typed user. Among the counts only real numbers are printed, so 2.5 stays as
    // it is, and the string "3", null and absent fields become "n/a".
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
        QString feedback;
    } cases[] = {
        {"answer without result", 200, R"({"ok":true})",
         QString::fromUtf8("Echec reset admin:\nRéponse du serveur invalide")},
        {"refused", 403, R"({"error":"Forbidden"})",
         QString::fromUtf8("Echec reset admin:\nAction non autorisée")},
        {"unknown user", 404, R"({"error":"User not found"})",
         QString::fromUtf8("Echec reset admin:\nRessource introuvable")},
        {"result without fields", 200, R"({"result":{}})",
         "OK: carol reset.\nCredits apres reset: n/a\nWipe action log: n/a\nSupprimes -> inv:n/a, fac:n/a, "
         "pf:n/a, "
         "routes:n/a, orders:n/a, trades:n/a, contracts:n/a, research:n/a, logs:n/a"},
        {"large and odd numbers", 200,
         R"({"result":{"username":"carol","creditsAfterReset":1e21,"wipedActionLog":true,
             "deleted":{"inventories":2.5,"facilities":"3","planetFacilities":null}}})",
         "OK: carol reset.\nCredits apres reset: 1000000000000000000000\nWipe action log: oui\nSupprimes -> "
         "inv:2.5, "
         "fac:n/a, pf:n/a, routes:n/a, orders:n/a, trades:n/a, contracts:n/a, research:n/a, logs:n/a"},
    };
    // All cases share one flow, so each also checks that its feedback replaces the one before.
    AdminFlow f;
    f.type(QStringLiteral("admin-target"), QStringLiteral("carol"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.peer.script(resetPath, c.status, c.body);
        // Resets add up over the cases, so each waits for one more than it started with.
        const qsizetype before = f.count(resetPath);
        f.click(f.item(QStringLiteral("admin-apply-reset")));
        f.answerConfirm(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.count(resetPath) == before + 1 && !f.admin.busy; }));
        EXPECT_EQ(f.text(QStringLiteral("adm-feedback")), c.feedback);
        // A failed reset must free the button too; the next case clicks it again.
        EXPECT_TRUE(f.item(QStringLiteral("admin-apply-reset"))->isEnabled());
    }
}

TEST(AdminOverlayFlow, CancelSendsNothingAndShowsTheFieldsTheQuickButtonSet)
{
    AdminFlow f;
    f.type(QStringLiteral("admin-target"), QStringLiteral("bob"));
    f.type(QStringLiteral("admin-credits"), QStringLiteral("40"));
    // The quick button fills in its own name and credits before it asks, so "bob" and 40 are
    // already gone from the question.
    f.click(f.item(QStringLiteral("admin-reset-default")));
    EXPECT_EQ(f.overlay.confirmText(), "Confirmer reset admin de demo (credits=0, wipeLog=non) ?");
    f.answerConfirm(false);
    // Cancelling refuses the request but doesn't bring back the values typed before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.text(QStringLiteral("admin-target")) == "demo"; }));
    EXPECT_EQ(f.text(QStringLiteral("admin-credits")), "0");
    EXPECT_EQ(f.count(resetPath), 0);
    EXPECT_FALSE(f.admin.busy);

    // "Reset + wipe logs" keeps the credits and asks for the wipe; an empty name asks nothing.
    f.type(QStringLiteral("admin-credits"), QStringLiteral("40"));
    f.click(f.item(QStringLiteral("admin-clean-logs")));
    // The quick button ticks the box itself, so what the panel shows agrees with the question.
    EXPECT_TRUE(f.item(QStringLiteral("admin-wipe-log"))->property("checked").toBool());
    EXPECT_EQ(f.overlay.confirmText(), "Confirmer reset admin de demo (credits=40, wipeLog=oui) ?");
    f.answerConfirm(false);
    // Spaces alone are trimmed to an empty name, which is refused before the dialog opens.
    f.type(QStringLiteral("admin-target"), QStringLiteral("   "));
    f.click(f.item(QStringLiteral("admin-apply-reset")));
    EXPECT_FALSE(f.overlay.confirmOpen());
    EXPECT_EQ(f.text(QStringLiteral("adm-feedback")), "Erreur: username requis.");
    EXPECT_EQ(f.count(resetPath), 0);
}

TEST(AdminOverlayFlow, ResetButtonsStayDisabledUntilTheEconomyRefreshAnswers)
{
    AdminFlow f;
    f.type(QStringLiteral("admin-target"), QStringLiteral("bob"));
    const QStringList buttons = {"admin-reset-default", "admin-apply-reset", "admin-starter-1500",
                                 "admin-clean-logs"};
    // True only if all four buttons are in the given state. allEnabled(false) is therefore
    // stricter than !allEnabled(true), which a single disabled button would satisfy.
    const auto allEnabled = [&](bool enabled) {
        for (const QString& name : buttons) {
            if (f.item(name)->isEnabled() != enabled) {
                return false;
            }
        }
        return true;
    };
    // Holding both answers stops the reset at each of its two stages, so the buttons can be
    // checked in between.
    f.peer.hold(resetPath);
    f.peer.hold(economyPath);
    f.click(f.item(QStringLiteral("admin-apply-reset")));
    f.answerConfirm(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(resetPath) == 1; }));
    EXPECT_TRUE(allEnabled(false));
    EXPECT_EQ(f.text(QStringLiteral("adm-feedback")), "Execution en cours...");
    // A second press while busy sends nothing more.
    f.overlay.applyReset();
    EXPECT_FALSE(f.overlay.confirmOpen());
    f.peer.release(resetPath);
    // At least one, since this test doesn't fix how many economy requests are made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(economyPath) >= 1; }));
    // Gives a busy flag that clears too early, on the reset's own answer, time to do so and fail
    // the next check.
    QTest::qWait(100);
    EXPECT_TRUE(f.admin.busy);
    EXPECT_TRUE(allEnabled(false));
    f.peer.release(economyPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.admin.busy; }));
    EXPECT_TRUE(allEnabled(true));
    EXPECT_TRUE(f.text(QStringLiteral("adm-feedback")).startsWith("OK: bob reset."));
    // Counted at the very end, so a reset sent by the second press would show here.
    EXPECT_EQ(f.count(resetPath), 1);
}

TEST(AdminOverlayFlow, SignOutStartsTheStateAgainAndDropsALateAnswer)
{
    AdminFlow f;
    f.type(QStringLiteral("admin-target"), QStringLiteral("bob"));
    // Gives the sign-out something to undo: choosing a drone freezes the drones.
    f.overlay.setTargetValue(QStringLiteral("drone:1"));
    EXPECT_TRUE(f.admin.droneFrozen);
    f.peer.hold(resetPath);
    f.click(f.item(QStringLiteral("admin-apply-reset")));
    f.answerConfirm(true);
    // The request must have reached the peer before the sign-out, or there would be no late answer
    // to drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(resetPath) == 1; }));
    f.overlay.endSession();
    EXPECT_FALSE(f.admin.droneFrozen);
    EXPECT_FALSE(f.admin.menuOpen);
    EXPECT_FALSE(f.overlayItem->isVisible());
    f.peer.release(resetPath);
    // A fixed wait, because there is no event to wait for: the right outcome is that nothing
    // happens.
    QTest::qWait(300);
    EXPECT_FALSE(f.admin.busy);
    EXPECT_TRUE(f.admin.lastFeedback.isEmpty());
    // Back to the name given to the overlay's constructor, not the "bob" typed before.
    EXPECT_EQ(f.admin.targetUsername, "demo");
}

TEST(AdminOverlayFlow, TuningFieldsApplyOnCommitAndClamp)
{
    AdminFlow f;
    // Typing alone changes nothing: "-" and "0." are on their way to a number.
    f.type(QStringLiteral("admin-extractor-offset"), QStringLiteral("-"));
    EXPECT_DOUBLE_EQ(f.calibration.extractor.surfaceOffset, 0.046);
    QTest::keyClick(&f.h.window, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(f.calibration.extractor.surfaceOffset, 0.046); // not a number: nothing changes
    // The field goes back to the stored value, shown with two decimals: 0.046 reads "0.05". The
    // record keeps its full precision.
    EXPECT_EQ(f.text(QStringLiteral("admin-extractor-offset")), "0.05");

    // The scale is capped at 2 and the x rotation at 180. Rotations show as whole numbers, so
    // -45.4 reads "-45". "abc" changes nothing, and the field falls back to the 101 it had before.
    const struct
    {
        const char* field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"admin-extractor-scale", "3", "2.00"},      {"admin-extractor-scale", "0.5", "0.50"},
        {"admin-extractor-offset", "-0.2", "-0.20"}, {"admin-extractor-rotx", "200", "180"},
        {"admin-extractor-roty", "-45.4", "-45"},    {"admin-extractor-rotz", "abc", "101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        f.commit(QString::fromLatin1(c.field), QString::fromLatin1(c.typed));
        EXPECT_EQ(f.text(QString::fromLatin1(c.field)), c.shown);
    }
    // The second commit counts: 0.5 has replaced the capped 2.
    EXPECT_DOUBLE_EQ(f.calibration.extractor.scaleMul, 0.5);
    EXPECT_DOUBLE_EQ(f.calibration.extractor.rotXDeg, 180);
    // Each commit is meant to last, so the new scale must be in the store's text and not just in
    // the record.
    EXPECT_TRUE(f.store.texts.value(surface::extractorModelTuningKey).contains("0.5"));
    EXPECT_EQ(f.item(QStringLiteral("admin-extractor-preset"))->property("text").toString(),
              surface::extractorTuningPreset(f.calibration.extractor));
    EXPECT_EQ(f.rebuilds, 0); // the buildings change only with "Appliquer aux bâtiments"
    f.click(f.item(QStringLiteral("admin-extractor-apply")));
    EXPECT_EQ(f.rebuilds, 1);
    f.click(f.item(QStringLiteral("admin-extractor-reset-tuning")));
    EXPECT_EQ(f.calibration.extractor, surface::ExtractorModelTuning{});
    // Resetting the tuning rebuilds by itself, without a click on the apply button.
    EXPECT_EQ(f.rebuilds, 2);
}

TEST(AdminOverlayFlow, PanelStandsUnderThePlanetPanelWhenItShows)
{
    AdminFlow f;
    f.h.settle();
    QQuickItem* panel = f.item(QStringLiteral("adm-panel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->y(), 88);
    // With its top at 88 the panel may be 696 high at most, which keeps 16 pixels free at the
    // bottom of the 800 pixel window.
    EXPECT_LE(panel->height(), 800 - 88 - 16);

    PlanetRecord planet;
    planet.id = JsonId::fromText(QStringLiteral("p1"));
    planet.name = QStringLiteral("Aurelia");
    planet.size = QStringLiteral("small");
    f.h.hud.setSurfaceHudMode(true);
    f.h.hud.renderPlanetPanel(planet, std::nullopt, {});
    f.h.settle();
    QQuickItem* planetPanel = f.item(QStringLiteral("hud-planet-panel"));
    ASSERT_TRUE(planetPanel && planetPanel->isVisible());
    f.overlay.draw();
    f.h.settle();
    const qreal bottom = planetPanel->mapToScene(QPointF(0, planetPanel->height())).y();
    // Both edges are compared in scene coordinates, since the two panels may have different
    // parents. If the planet panel ended at 200, this one would start at 208 and be at most 576
    // high.
    EXPECT_EQ(panel->mapToScene(QPointF(0, 0)).y(), bottom + 8);
    EXPECT_LE(panel->height(), 800 - (bottom + 8) - 16);
}

TEST(AdminOverlayFlow, FrontAnglesClipboardAndTargets)
{
    AdminFlow f;
    // Angles are held within -180 and 180 and keep their fraction. Text that isn't a number is
    // stored as 0 here, unlike in the tuning fields, which keep the old value; "abc" follows -180,
    // so the change to 0 is visible.
    const struct
    {
        const char* mining;
        const char* warehouse;
        double miningStored;
        double warehouseStored;
    } cases[] = {{"", "200", 0, 180}, {"-190", "45.5", -180, 45.5}, {"abc", "-0", 0, 0}};
    for (const auto& c : cases) {
        f.type(QStringLiteral("adm-front-mining_building"), QString::fromLatin1(c.mining));
        f.type(QStringLiteral("adm-front-warehouse"), QString::fromLatin1(c.warehouse));
        f.click(f.item(QStringLiteral("adm-front-save")));
        EXPECT_DOUBLE_EQ(f.calibration.frontAngles.miningBuilding, c.miningStored) << c.mining;
        EXPECT_DOUBLE_EQ(f.calibration.frontAngles.warehouse, c.warehouseStored) << c.warehouse;
    }
    EXPECT_TRUE(f.store.texts.contains(surface::facilityFrontAnglesKey));

    const QString preset = surface::extractorTuningPreset(f.calibration.extractor);
    f.clipboardWorks = false;
    f.click(f.item(QStringLiteral("admin-extractor-copy-tuning")));
    // When the clipboard fails, the preset itself goes into the feedback, so the user can still
    // copy it by hand.
    EXPECT_EQ(f.text(QStringLiteral("adm-feedback")), "Copie auto impossible. Copie manuelle:\n" + preset);
    f.clipboardWorks = true;
    f.click(f.item(QStringLiteral("admin-extractor-copy-tuning")));
    EXPECT_EQ(f.text(QStringLiteral("adm-feedback")), "Preset copie:\n" + preset);

    // The select: drone targets freeze the drones, any other target ends it.
    const struct
    {
        const char* value;
        const char* type;
        int idx;
        bool frozen;
    } targets[] = {{"drone:1", "drone", 1, true},
                   {"lampes:0", "lampes", 0, false},
                   {"", "extractor", 0, false},
                   {"drone", "drone", 0, true},
                   {"extractor:x", "extractor", 0, false}};
    for (const auto& t : targets) {
        f.overlay.setTargetValue(QString::fromLatin1(t.value));
        EXPECT_EQ(f.admin.gizmoTargetType, t.type) << t.value;
        EXPECT_EQ(f.admin.gizmoTargetIdx, t.idx) << t.value;
        EXPECT_EQ(f.admin.droneFrozen, t.frozen) << t.value;
    }
    f.overlay.setTargetValue(QStringLiteral("lampes:1"));
    // Two extractors and two drones come first, so the second antenna is at 2 + 2 + 1 = 5.
    EXPECT_EQ(f.item(QStringLiteral("admin-gizmo-target"))->property("currentIndex").toInt(), 5);

    // Closing hides the overlay and keeps the state.
    f.click(f.item(QStringLiteral("btn-admin-close")));
    EXPECT_FALSE(f.overlayItem->isVisible());
    EXPECT_EQ(f.admin.gizmoTargetType, "lampes");
    // Reopening must work with the same overlay object, after a close that only hid it.
    f.overlay.open();
    EXPECT_TRUE(f.overlayItem->isVisible());
}

} // namespace
