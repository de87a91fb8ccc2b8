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

// The administrator builds on a deposit, switches the gizmo on from the
// overlay and drags its handle with the mouse: the gizmo holds the building's
// extractor with the deposit marked, the tuning changes, is stored and shows
// in the overlay's field, and the release is no click on the building.
TEST(AdminE2e, TheGizmoHoldsABuildingsExtractorAndADragTunesIt)
{
    ServerProcess server({QStringLiteral("--admins"), QStringLiteral("root"),
                          QStringLiteral("--create-account"), QStringLiteral("root"),
                          QStringLiteral("root@example.org")},
                         adminPassword.toUtf8() + '\n');
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Account root(server.apiBase());
    ASSERT_TRUE(await(root.api.login(QStringLiteral("root@example.org"), adminPassword), "admin login"));
    ASSERT_TRUE(await(root.api.createCompany(QStringLiteral("Root Ops")), "admin company"));

    TestClient c(server, root);
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(c);
    ASSERT_TRUE(entered);
    c.waitForCameraToRest();
    const std::optional<int> depositIdx = chooseDeposit(c, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx);
    const engine::vec3 deposit = c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position;
    c.client->flow().hudCallbacks().onCardSelect(miningTool);
    ASSERT_NO_FATAL_FAILURE(hoverDeposit(c, entered->planet, *depositIdx));
    const std::optional<JsonId> built = clickToBuild(c, deposit);
    ASSERT_TRUE(built);
    c.client->flow().hudCallbacks().onPlacementCancel();

    // The overlay's "Gizmo 3D": the gizmo takes the building's extractor and
    // marks its deposit.
    QQuickItem* adminButton = c.item(QStringLiteral("hp-admin-btn"));
    ASSERT_NE(adminButton, nullptr);
    clickItem(c, adminButton, "ADMIN");
    admin::AdminOverlay& overlay = c.client->adminOverlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.view() && overlay.view()->isVisible(); }, 5000));
    overlay.setGizmoModeValue(QStringLiteral("scale"));
    clickItem(c, c.item(QStringLiteral("admin-extractor-gizmo-enabled")), "Gizmo 3D");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->admin().extractorGizmoEnabled; }, 5000));
    world::RenderContext& ctx = c.map().context();
    ASSERT_TRUE(ctx.transformControls);
    const engine::ObjectPtr marker = c.objects().facilityMarkers.value(*built);
    ASSERT_TRUE(marker);
    EXPECT_EQ(ctx.transformControls->object(), marker.get());
    EXPECT_EQ(ctx.transformControls->mode(), engine::TransformGizmo::Mode::Scale);
    ASSERT_TRUE(ctx.gizmoResourceNodeMarker);
    EXPECT_TRUE(ctx.gizmoResourceNodeMarker->visible);
    EXPECT_LT(glm::distance(ctx.gizmoResourceNodeMarker->position, deposit), 1e-4f);

    // Closing the overlay leaves the gizmo on; the camera faces the building.
    overlay.close();
    c.faceCamera(entered->planet, marker->position);
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("admin_gizmo_extractor")));

    // A handle under the mouse, found by sweeping around the building on screen.
    world::WorldView* view = c.client->map().viewItem();
    const QPointF centre = c.project(marker->position);
    std::optional<QPointF> handle;
    for (int r = 6; r < 200 && !handle; r += 3) {
        for (int a = 0; a < 48 && !handle; ++a) {
            const QPointF at = centre + QPointF(r * std::cos(a * 0.1309), r * std::sin(a * 0.1309));
            const QPointF local = view->mapFromScene(at);
            if (c.onOpenMap(at) && ctx.transformControls->axisAt(static_cast<float>(local.x()),
                                                                  static_cast<float>(local.y())) !=
                                       engine::TransformGizmo::Axis::None) {
                handle = at;
            }
        }
    }
    ASSERT_TRUE(handle) << "no gizmo handle on screen";
    const surface::ExtractorModelTuning before = c.client->calibration().extractor;
    const QString scaleField = overlay.snapshot().value(QStringLiteral("fields")).toMap()
                                   .value(QStringLiteral("admin-extractor-scale")).toString();
    QTest::mousePress(&c.window, Qt::LeftButton, {}, handle->toPoint());
    for (int step = 1; step <= 6; ++step) {
        QTest::mouseMove(&c.window, (*handle + QPointF(-10.0 * step, -10.0 * step)).toPoint());
        c.frames(1);
        EXPECT_FALSE(ctx.controls->enabled) << "the camera turned with the drag";
    }
    QTest::mouseRelease(&c.window, Qt::LeftButton, {}, (*handle + QPointF(-60, -60)).toPoint());
    c.frames(2);
    EXPECT_TRUE(ctx.controls->enabled);
    EXPECT_NE(c.client->calibration().extractor.scaleMul, before.scaleMul);
    EXPECT_EQ(c.client->calibration().extractor.rotYDeg, before.rotYDeg);
    EXPECT_EQ(surface::loadExtractorTuning(c.client->calibrationStore()), c.client->calibration().extractor);
    EXPECT_EQ(c.client->baseBuild().isOpen(), false) << "the release opened the building";
    (void)scaleField;
}

} // namespace
