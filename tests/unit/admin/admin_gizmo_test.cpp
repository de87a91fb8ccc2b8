// The admin gizmo over a real surface of the map, against a scripted game
// server: which object it holds for each choice of the admin state, clicks on
// mining buildings, rebuilds, leaving the surface, the scene's teardown, and
// drags fed through the map's pointer handling.

#include "admin_gizmo.h"
#include "memory_calibration_store.h"
#include "surface_fixture.h"
#include "transport_routes.h"

#include <QJsonArray>

using namespace velmora;
using namespace velmora::surface;
using namespace velmora::surface::test_fixture;
using engine::vec3;

namespace {

struct GizmoFixture : SurfaceFixture
{
    AdminState admin;
    test::MemoryCalibrationStore calibrationStore;
    TransportRoutes routes{api, mode, view, surface, hud, calibration, models, admin};
    admin::AdminGizmo gizmo{view, mode, surface, admin, session, calibration, calibrationStore};
    int targetsChosen = 0;
    int tuningsWritten = 0;

    void SetUp() override
    {
        SurfaceFixture::SetUp();
        session.isAdminSession = true;
        routes.install();
        gizmo.install();
        gizmo.targetChosen = [this] { ++targetsChosen; };
        gizmo.tuningWritten = [this] { ++tuningsWritten; };
        view.updateDrones = [this](double t) { routes.updateDrones(t); };
        models.absent = true; // spheres for markers and drones
    }

    // Ceres with a warehouse, mining buildings 6 and 7, and routes 30 (6 → 5)
    // and 31 (7 → 5) when `withRoutes`.
    void enterCeres(bool withRoutes = true)
    {
        scriptPlanet(11,
                     {facility(5, QStringLiteral("warehouse"), 1.0, 1.0),
                      facility(6, QStringLiteral("mining_building"), 1.6, 2.4),
                      facility(7, QStringLiteral("mining_building"), 1.2, 2.9)},
                     withRoutes ? routesJson({{30, 6, 5}, {31, 7, 5}}) : QByteArray("[]"));
        enter(11);
    }

    engine::TransformGizmo* controls() { return view.context().transformControls.get(); }
    const engine::Object3D* held() { return controls() ? controls()->object() : nullptr; }
    engine::Object3D* marker(int id) { return mode.objects().facilityMarkers.value(JsonId::fromNumber(id)).get(); }
    engine::Object3D* drone(std::size_t i) { return mode.objects().droneMeshes.at(i).line.get(); }
    bool handlesShown() { return view.context().transformGizmoHelper && view.context().transformGizmoHelper->visible; }
    bool nodeMarkerShown()
    {
        const auto& m = view.context().gizmoResourceNodeMarker;
        return m && m->visible;
    }

    void choose(const QString& type, int index, const QString& gizmoMode = QStringLiteral("translate"))
    {
        admin.extractorGizmoEnabled = true;
        admin.gizmoTargetType = type;
        admin.gizmoTargetIdx = index;
        admin.extractorGizmoMode = gizmoMode;
        admin.droneFrozen = type == u"drone";
        gizmo.setUp();
        gizmo.attach();
    }

    // A lightning group on a building's sphere marker, as the extractor model has.
    engine::Object3D* addLightning(int id)
    {
        auto group = std::make_shared<engine::Group>();
        group->setTag("isLightningGroup", true);
        marker(id)->add(group);
        mode.objects().markerParts[JsonId::fromNumber(id)].lightningGroup = group;
        return group.get();
    }

    // What the extractor model's marker carries for the write-back, on a
    // building's sphere marker.
    void addExtractorContext(int id)
    {
        engine::Object3D& m = *marker(id);
        const vec3 outward = glm::normalize(m.position - object(11).worldPos);
        mode.objects().markerParts[JsonId::fromNumber(id)].gizmoContext =
            ExtractorGizmoContext{m.position, outward, object(11).radius, m.scale.x, 0.0f};
    }

    // A window point over one of the gizmo's axes, found by sweeping around
    // the held object's place on screen.
    std::optional<QPointF> axisPoint()
    {
        const QSizeF size = view.areaSize();
        view.context().camera->updateWorldMatrix(true, false);
        controls()->updateHelper();
        const vec3 ndc = view.context().camera->project(held()->worldPosition());
        const QPointF centre((ndc.x + 1) / 2 * size.width(), (1 - ndc.y) / 2 * size.height());
        for (int r = 4; r < 150; r += 3) {
            for (int a = 0; a < 36; ++a) {
                const QPointF p = centre + QPointF(r * std::cos(a * 0.1745), r * std::sin(a * 0.1745));
                if (controls()->axisAt(static_cast<float>(p.x()), static_cast<float>(p.y())) !=
                    engine::TransformGizmo::Axis::None) {
                    return p;
                }
            }
        }
        return std::nullopt;
    }
};

TEST_F(GizmoFixture, EachChoiceHoldsItsObject)
{
    enterCeres();
    ASSERT_EQ(mode.objects().droneMeshes.size(), 2u);
    engine::Object3D* lightning7 = addLightning(7);
    struct Case
    {
        const char* what;
        QString type;
        int index;
        QString gizmoMode;
        const engine::Object3D* expected;
        engine::TransformGizmo::Mode expectedMode;
        bool nodeMarker;
    };
    using Mode = engine::TransformGizmo::Mode;
    const Case cases[] = {
        {"first extractor", QStringLiteral("extractor"), 0, QStringLiteral("rotate"), marker(6), Mode::Rotate, true},
        {"past the end: the last building", QStringLiteral("extractor"), 9, QStringLiteral("scale"), marker(7),
         Mode::Scale, true},
        {"second drone", QStringLiteral("drone"), 1, QStringLiteral("rotate"), drone(1), Mode::Rotate, false},
        {"past the drones: the last one", QStringLiteral("drone"), 5, QStringLiteral("translate"), drone(1),
         Mode::Translate, false},
        {"lamps always move", QStringLiteral("lampes"), 1, QStringLiteral("scale"), lightning7, Mode::Translate,
         true},
        {"lamps of a building without them", QStringLiteral("lampes"), 0, QStringLiteral("translate"), nullptr,
         Mode::Translate, false},
    };
    for (const Case& c : cases) {
        choose(c.type, c.index, c.gizmoMode);
        EXPECT_EQ(held(), c.expected) << c.what;
        EXPECT_EQ(handlesShown(), c.expected != nullptr) << c.what;
        if (c.expected) {
            EXPECT_EQ(controls()->mode(), c.expectedMode) << c.what;
        }
        // The deposit marker exists only where the building has a deposit.
        if (!c.nodeMarker) {
            EXPECT_FALSE(nodeMarkerShown()) << c.what;
        }
    }

    // Switched off: nothing held, nothing shown.
    admin.extractorGizmoEnabled = false;
    gizmo.attach();
    EXPECT_EQ(held(), nullptr);
    EXPECT_FALSE(handlesShown());
    EXPECT_FALSE(nodeMarkerShown());
}

TEST_F(GizmoFixture, ADroneTargetWithoutDronesHoldsTheLastBuildingOrTheFirst)
{
    enterCeres(false);
    ASSERT_TRUE(mode.objects().droneMeshes.empty());
    choose(QStringLiteral("drone"), 0);
    EXPECT_EQ(held(), marker(6)); // no building held before: the first
    choose(QStringLiteral("extractor"), 1);
    EXPECT_EQ(held(), marker(7));
    choose(QStringLiteral("drone"), 0);
    EXPECT_EQ(held(), marker(7)); // the building held last
}

TEST_F(GizmoFixture, ClickingAMiningBuildingChoosesItAndOpensNothing)
{
    enterCeres(false);
    mode.hooks.adminFacilityPick = [this](const engine::Intersection& hit) { return gizmo.clickSelection(hit); };
    choose(QStringLiteral("extractor"), 0);
    ASSERT_EQ(held(), marker(7 - 1));
    lookAlong(object(11), marker(7)->position - object(11).worldPos);
    ASSERT_TRUE(clickAt(ndcOf(marker(7)->position)));
    EXPECT_EQ(admin.gizmoTargetIdx, 1);
    EXPECT_EQ(held(), marker(7));
    EXPECT_EQ(targetsChosen, 1);
    EXPECT_EQ(interiorsOpened, 0);

    // With the gizmo off the same click opens the building.
    admin.extractorGizmoEnabled = false;
    gizmo.attach();
    ASSERT_TRUE(clickAt(ndcOf(marker(7)->position)));
    EXPECT_EQ(interiorsOpened, 1);
    EXPECT_EQ(targetsChosen, 1);
}

TEST_F(GizmoFixture, RebuildsLeavingAndTeardownNeverLeaveItOnAGoneObject)
{
    enterCeres();
    choose(QStringLiteral("drone"), 1);
    const engine::Object3D* before = held();
    ASSERT_EQ(before, drone(1));

    // A rebuild makes new drones: the gizmo holds the new one, never the old.
    const int rebuilds = mode.rebuildsApplied();
    mode.refreshSurface(record(11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.rebuildsApplied() > rebuilds; }, 10000));
    EXPECT_EQ(held(), drone(1));
    EXPECT_TRUE(handlesShown());

    // Leaving lets go; coming back holds the chosen target again.
    mode.exitSurfaceMode();
    EXPECT_EQ(held(), nullptr);
    EXPECT_FALSE(handlesShown());
    enter(11);
    EXPECT_EQ(held(), drone(1));

    // The scene's end takes the gizmo, its handles and the deposit marker.
    choose(QStringLiteral("extractor"), 0);
    view.teardownScene();
    EXPECT_FALSE(view.context().transformControls);
    EXPECT_FALSE(view.context().transformGizmoHelper);
    EXPECT_FALSE(view.context().gizmoResourceNodeMarker);
    EXPECT_FALSE(view.context().gizmoTargetFacilityId);
}

TEST_F(GizmoFixture, ADragTakesTheOrbitControlAwayWritesTheRecordAndIsNoClick)
{
    enterCeres(false);
    mode.hooks.adminFacilityPick = [this](const engine::Intersection& hit) { return gizmo.clickSelection(hit); };
    lookAlong(object(11), marker(6)->position - object(11).worldPos);
    addExtractorContext(6);
    choose(QStringLiteral("extractor"), 0, QStringLiteral("scale"));
    ASSERT_EQ(held(), marker(6));
    const std::optional<QPointF> at = axisPoint();
    ASSERT_TRUE(at) << "no axis on screen";

    // A flight under way: the press ends it (which gives the control back)
    // and the drag takes the control away all the same.
    view.flyToPose(world::CameraPose{view.context().camera->position * 1.1f, object(11).worldPos});
    const ExtractorModelTuning before = calibration.extractor;
    view.pointerPress(engine::PointerButton::Primary, *at);
    ASSERT_TRUE(controls()->isDragging());
    EXPECT_FALSE(view.context().controls->enabled);
    for (int step = 1; step <= 5; ++step) {
        view.pointerMove(*at + QPointF(8.0 * step, 6.0 * step));
        view.advanceFrame(0.016, step * 0.016);
        EXPECT_FALSE(view.context().controls->enabled);
    }
    // The live record follows the drag; the settings are written once, at its end.
    EXPECT_NE(calibration.extractor.scaleMul, before.scaleMul);
    EXPECT_FALSE(calibrationStore.texts.contains(extractorModelTuningKey));
    view.pointerRelease(engine::PointerButton::Primary, *at + QPointF(40, 30));
    EXPECT_TRUE(view.context().controls->enabled);
    EXPECT_FALSE(controls()->isDragging());
    EXPECT_NE(calibration.extractor.scaleMul, before.scaleMul);
    EXPECT_EQ(calibration.extractor.rotXDeg, before.rotXDeg);
    EXPECT_GT(tuningsWritten, 0);
    EXPECT_TRUE(calibrationStore.texts.contains(extractorModelTuningKey));
    EXPECT_EQ(interiorsOpened, 0); // the release ended a drag, not a click
}

TEST_F(GizmoFixture, ARebuildDuringADragEndsItAndLetsGoOfTheOldObject)
{
    enterCeres();
    lookAlong(object(11), drone(0)->position - object(11).worldPos);
    choose(QStringLiteral("drone"), 0, QStringLiteral("translate"));
    const engine::ObjectPtr old = mode.objects().droneMeshes.front().line;
    const std::optional<QPointF> at = axisPoint();
    ASSERT_TRUE(at) << "no axis on screen";
    view.pointerPress(engine::PointerButton::Primary, *at);
    ASSERT_TRUE(controls()->isDragging());
    view.pointerMove(*at + QPointF(10, 10));

    // The surface is rebuilt while the button is still down.
    const int rebuilds = mode.rebuildsApplied();
    mode.refreshSurface(record(11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.rebuildsApplied() > rebuilds; }, 10000));
    EXPECT_FALSE(controls()->isDragging());
    EXPECT_TRUE(view.context().controls->enabled);
    EXPECT_EQ(held(), drone(0));
    EXPECT_NE(held(), old.get());
    const vec3 oldPosition = old->position;
    view.pointerMove(*at + QPointF(30, 30));
    view.pointerRelease(engine::PointerButton::Primary, *at + QPointF(30, 30));
    EXPECT_EQ(old->position, oldPosition);
    EXPECT_TRUE(view.context().controls->enabled);
}

} // namespace
