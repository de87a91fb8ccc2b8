// The admin overlay of the whole client against the real game server: the
// administrator made by the operator at start resets another player from the
// overlay, and that player, in a second real client, sees the building go and
// the credits come back; the player's own reset request is refused.

#include "e2e_client.h"

#include <QDir>
#include <QImage>
#include <QtQml/qqmlextensionplugin.h>
#include <numbers>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AdminPlugin)

using namespace velmora;
using namespace velmora::test;

namespace {

// Types `keys` one key at a time into the window's focused item.
void typeKeys(QWindow& window, const QString& keys)
{
    for (const QChar c : keys) {
        QTest::keyClick(&window, c.toLatin1());
    }
}

const QString adminPassword = QStringLiteral("root-password-1");

QString creditsCounter(TestClient& c)
{
    for (const QVariant& entry : c.client->hud().counters()) {
        const QVariantMap map = entry.toMap();
        if (map.value(QStringLiteral("key")).toString() == u"credits") {
            return map.value(QStringLiteral("value")).toString();
        }
    }
    return QString();
}

TEST(AdminE2e, AdministratorResetsAnotherPlayerWhoSeesItHappen)
{
    ServerProcess server({QStringLiteral("--admins"), QStringLiteral("root"),
                          QStringLiteral("--create-account"), QStringLiteral("root"),
                          QStringLiteral("root@example.org")},
                         adminPassword.toUtf8() + '\n');
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();

    Account root(server.apiBase());
    ASSERT_TRUE(await(root.api.login(QStringLiteral("root@example.org"), adminPassword), "admin login"));
    ASSERT_TRUE(await(root.api.createCompany(QStringLiteral("Root Ops")), "admin company"));
    Account bob(server.apiBase());
    ASSERT_TRUE(bob.found(QStringLiteral("bob"), QStringLiteral("Bob Mining")));

    // Bob watches his planet's surface and builds on it.
    TestClient bobClient(server, bob);
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(bobClient);
    ASSERT_TRUE(entered);
    const std::optional<QJsonValue> placed =
        await(bob.api.placeFacility(entered->planetId, miningTool, std::numbers::pi / 2, std::numbers::pi),
              "placement");
    ASSERT_TRUE(placed);
    const std::optional<JsonId> mine = JsonId::from(placed->toObject().value(u"id"));
    ASSERT_TRUE(mine);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bobClient.objects().facilityMarkers.contains(*mine); }, networkWaitMs))
        << "bob's new building never showed";

    // The administrator opens the overlay and resets bob to the starting amount.
    TestClient rootClient(server, root);
    rootClient.startAndWaitForMap();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rootClient.client->hud().adminVisible(); }, networkWaitMs));
    QQuickItem* adminButton = rootClient.item(QStringLiteral("hp-admin-btn"));
    ASSERT_NE(adminButton, nullptr);
    QTest::mouseClick(
        &rootClient.window, Qt::LeftButton, {},
        adminButton->mapToScene(QPointF(adminButton->width() / 2, adminButton->height() / 2)).toPoint());
    admin::AdminOverlay& overlay = rootClient.client->adminOverlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.view() && overlay.view()->isVisible(); }, 5000));

    QQuickItem* target = rootClient.item(QStringLiteral("admin-target"));
    ASSERT_NE(target, nullptr);
    target->forceActiveFocus();
    QMetaObject::invokeMethod(target, "selectAll");
    QTest::keyClick(&rootClient.window, Qt::Key_Backspace);
    typeKeys(rootClient.window, QStringLiteral("bob"));
    EXPECT_TRUE(rootClient.client->hud().openFlyout().isEmpty());

    rootClient.frames(2);
    QQuickItem* starter = rootClient.item(QStringLiteral("admin-starter-1500"));
    ASSERT_NE(starter, nullptr);
    QTest::mouseClick(&rootClient.window, Qt::LeftButton, {},
                      starter->mapToScene(QPointF(starter->width() / 2, starter->height() / 2)).toPoint());
    QObject* confirm = overlay.view()->findChild<QObject*>(QStringLiteral("admin-confirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return confirm->property("opened").toBool(); }, 5000));
    EXPECT_EQ(overlay.confirmText(), "Confirmer reset admin de bob (credits=1600, wipeLog=non) ?");
    const QString shots = qEnvironmentVariable("VELMORA_ADMIN_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        rootClient.frames(3);
        rootClient.window.grabWindow().save(shots + QStringLiteral("/admin-confirm.png"));
    }
    QMetaObject::invokeMethod(confirm, "accept");

    QString feedback;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* box = rootClient.item(QStringLiteral("adm-feedback"));
            feedback = box ? box->property("text").toString() : QString();
            return feedback.startsWith(QStringLiteral("OK:"));
        },
        networkWaitMs))
        << feedback.toStdString();
    EXPECT_TRUE(feedback.startsWith("OK: bob reset.\nCredits apres reset: 1600\nWipe action log: non\n"))
        << feedback.toStdString();
    EXPECT_TRUE(feedback.contains("fac:2,")) << feedback.toStdString();
    EXPECT_FALSE(rootClient.client->admin().busy);

    // Bob's building goes at once; his credits read 1 600 within the next economy refresh.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bobClient.objects().facilityMarkers.contains(*mine); }, 3000))
        << "bob's building is still shown";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return creditsCounter(bobClient) == QString::fromUtf8("1\u202F600"); }, 6000))
        << creditsCounter(bobClient).toStdString();

    // What the administrator sees, for a person to look at.
    if (!shots.isEmpty()) {
        rootClient.frames(3);
        rootClient.window.grabWindow().save(shots + QStringLiteral("/admin-overlay-feedback.png"));
    }

    // On the overview the rebuilding buttons change only the records.
    const int rebuildsBefore = rootClient.client->surfaceMode().rebuildsApplied();
    rootClient.client->calibration().antenna.x = 3;
    overlay.rebuildRoutes();
    overlay.applyToBuildings();
    overlay.resetAntenna();
    EXPECT_EQ(rootClient.client->calibration().antenna, surface::AntennaOffset{});
    rootClient.frames(3);
    EXPECT_EQ(rootClient.client->surfaceMode().rebuildsApplied(), rebuildsBefore);

    // With a planet's surface shown, the same port rebuilds it (the wiring is the same in every client).
    const int bobRebuilds = bobClient.client->surfaceMode().rebuildsApplied();
    bobClient.client->adminOverlay().rebuildRoutes();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return bobClient.client->surfaceMode().rebuildsApplied() > bobRebuilds; }, networkWaitMs));

    // Bob asking for a reset himself is refused, and changes nothing.
    QFuture<QJsonValue> own = bob.api.adminResetPlayer(QStringLiteral("bob"), 99999, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return own.isFinished(); }, networkWaitMs));
    try {
        own.waitForFinished();
        ADD_FAILURE() << "bob's own reset went through";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.httpStatus(), 403);
        EXPECT_EQ(error.message(), QString::fromUtf8("Action non autorisée"));
    }
    EXPECT_EQ(bob.credits(), 1600);
}

} // namespace
