// Surface mode over a built star-system scene, against a scripted game server
// whose answers can be held back: entering and leaving, refreshes and their
// failures, late answers, the placement preview, and the clicks of each tool.

#include "facility_markers.h"
#include "surface_coords.h"
#include "surface_fixture.h"

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

using namespace velmora::surface::test_fixture;

// A direction turned `angle` radians away from the unit vector `from`.
vec3 turnedAway(const vec3& from, float angle)
{
    // The cross product gives a vector at right angles to `from`. With both of unit length, from *
    // cos + side * sin lies exactly `angle` away, which lets the tests probe limits such as 0.1199
    // against 0.1201.
    vec3 side = glm::cross(from, vec3(0.0f, 1.0f, 0.0f));
    // For a direction along the Y axis the cross product is almost zero and cannot be normalised;
    // +X is at right angles to it and takes its place.
    if (glm::dot(side, side) < 1e-6f) {
        side = vec3(1.0f, 0.0f, 0.0f);
    }
    side = glm::normalize(side);
    return glm::normalize(from * std::cos(angle) + side * std::sin(angle));
}

} // namespace

TEST_F(SurfaceFixture, EnteringShowsThePlanetAloneAndLeavingRestoresTheOverview)
{
    enter(11);
    const world::PlanetObject& ceres = object(11);
    EXPECT_TRUE(surface.buildMode);
    EXPECT_EQ(surface.activePlanetId, JsonId::fromNumber(11));
    ASSERT_TRUE(view.tween().lerpToPos);
    // The flight ends a little above the planet's centre and 2.8 radii out along +Z.
    EXPECT_NEAR(glm::distance(*view.tween().lerpToPos,
                              ceres.worldPos + vec3(0.0f, 0.3f * ceres.radius, 2.8f * ceres.radius)),
                0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ceres.material->roughness, 1.0f);
    EXPECT_FALSE(object(21).mesh->visible);
    // A giant with three resources: three hotspots each.
    EXPECT_EQ(mode.objects().hotspotStates.size(), 9u);
    EXPECT_EQ(mode.objects().facilityMarkers.size(), 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("planetBar Ceres")));
    EXPECT_TRUE(calls.contains(QStringLiteral("sync Ceres")));
    // The cells are drawn only after the warehouse inventory has been answered, which can be later
    // than the rebuild that enter() waits for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.contains(QStringLiteral("cells")); }));

    // Emptied so that the list compared below holds the calls made by leaving and nothing from the
    // entry.
    calls.clear();
    mode.exitSurfaceMode();
    EXPECT_FALSE(surface.buildMode);
    EXPECT_FALSE(surface.activePlanetId);
    EXPECT_FLOAT_EQ(ceres.material->roughness, 0.15f);             // ice
    EXPECT_FLOAT_EQ(object(21).material->emissiveIntensity, 0.9f); // volcanic keeps its glow
    EXPECT_TRUE(object(21).mesh->visible);
    EXPECT_TRUE(mode.objects().hotspotStates.empty());
    EXPECT_TRUE(mode.objects().facilityMarkers.isEmpty());
    // The whole list is compared, so an extra call, a missing one or a changed order fails as
    // well.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("hidePlanetPanel"), QStringLiteral("hidePlanetBar"),
                                  QStringLiteral("clearPalette"), QStringLiteral("surfaceHud 0"),
                                  QStringLiteral("tutorial")}));
    // A second click on the shown planet changes nothing; the HUD's button needs a selected planet.
    enter(11);
    const int requests = peer.requests().size();
    mode.enterSurfaceMode(record(11));
    EXPECT_EQ(peer.requests().size(), requests);
}

TEST_F(SurfaceFixture, AFailingRequestLeavesTheSurfaceAsItWas)
{
    // Each pass starts from a good entry, spoils one of the four answers and refreshes. "research"
    // has no slash because its path does not lie under the planet, which is why it is scripted in
    // a branch of its own.
    for (const char* failing : {"/facilities", "/routes", "/stats", "research"}) {
        SCOPED_TRACE(failing);
        // The pass before left one of these answers broken, so the good ones are scripted again
        // before entering.
        scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0)});
        peer.script("GET /api/research", 200, R"({"unlocked":[]})");
        enter(11);
        // Waits for the last call of the entry; otherwise it could arrive after calls.clear() and
        // be taken for an effect of the failed refresh.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains(QStringLiteral("cells")); }));
        const QList<Facility> before = surface.facilities;
        const auto markers = mode.objects().facilityMarkers;
        if (QByteArray(failing) == "research") {
            peer.script("GET /api/research", 500, R"({"error":"down"})");
        } else {
            // A body without its list is as good as a failure.
            peer.script("GET /api/surface/planets/11" + QByteArray(failing), 200, "{}");
            // For the stats the empty body scripted just above is replaced by a 500.
            if (QByteArray(failing) == "/stats") {
                peer.script("GET /api/surface/planets/11/stats", 500, R"({"error":"down"})");
            }
        }
        calls.clear();
        const int asked = peer.requests().size();
        mode.refreshSurface(record(11));
        // The tutorial call is made even when the refresh fails, so it serves as the sign that the
        // refresh is over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains(QStringLiteral("tutorial")); }, 10000));
        // One request each for facilities, routes, stats and research: a failure of one does not
        // keep the others from being sent.
        EXPECT_GE(peer.requests().size(), asked + 4);
        EXPECT_EQ(calls, QStringList{QStringLiteral("tutorial")});
        EXPECT_EQ(surface.facilities.size(), before.size());
        // The map holds pointers, so equality means that the very same marker objects are still
        // there, not rebuilt ones that look alike.
        EXPECT_EQ(mode.objects().facilityMarkers, markers);
        mode.exitSurfaceMode();
    }
}

TEST_F(SurfaceFixture, LateAnswersOfAnotherSurfaceChangeNothing)
{
    scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0),
                      facility(6, QStringLiteral("mining_building"), 2.0, 2.0)});
    // Ceres's facilities answer only after Dune is shown.
    peer.hold("GET /api/surface/planets/11/facilities");
    // enter() cannot be used here: it waits for a rebuild, and none can come while the facilities
    // are held.
    mode.enterSurfaceMode(record(11));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.heldCount("GET /api/surface/planets/11/facilities") == 1; }));
    enter(21);
    peer.release("GET /api/surface/planets/11/facilities");
    // Nothing signals that an answer was ignored, so the test gives it a fixed time in which to do
    // harm.
    QTest::qWait(200);
    EXPECT_EQ(surface.activePlanetId, JsonId::fromNumber(21));
    EXPECT_TRUE(surface.facilities.isEmpty());
    EXPECT_TRUE(mode.objects().facilityMarkers.isEmpty());
    // Nine here would mean that Ceres's late answer had rebuilt its own hotspots over Dune.
    EXPECT_EQ(mode.objects().hotspotStates.size(), 1u); // Dune's one hotspot

    // Left before the answers came: nothing comes back.
    peer.hold("GET /api/surface/planets/11/facilities");
    mode.enterSurfaceMode(record(11));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.heldCount("GET /api/surface/planets/11/facilities") == 1; }));
    mode.exitSurfaceMode();
    // Leaving logs HUD calls of its own; once they are cleared, any entry must come from the late
    // answer.
    calls.clear();
    peer.release("GET /api/surface/planets/11/facilities");
    QTest::qWait(200);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    EXPECT_TRUE(surface.facilities.isEmpty());
    EXPECT_TRUE(mode.objects().hotspotStates.empty());
}

TEST_F(SurfaceFixture, OverlappingRebuildsLeaveOneSetAndATeardownLeavesNone)
{
    enter(11);
    // Set only after entering, since the rebuild that enter() waits for would itself be held.
    models.holding = true;
    mode.rebuildSurfaceMarkers(object(11));
    mode.rebuildSurfaceMarkers(object(11));
    // Each rebuild asks for the template once, so both are now waiting at the same point.
    ASSERT_EQ(models.held.size(), 2u);
    // Both waits end together. Only one rebuild may put its markers in place; if both did, there
    // would be 18 hotspots and two facility markers.
    models.releaseAll();
    QTest::qWait(50);
    EXPECT_EQ(mode.objects().hotspotStates.size(), 9u);
    EXPECT_EQ(mode.objects().facilityMarkers.size(), 1);
    int sprites = 0;
    // Counting in the scene itself also finds sprites that were left behind there but are no
    // longer listed in mode.objects().
    view.context().scene->traverse([&](engine::Object3D& o) { sprites += o.hasTag("hotspotKey") ? 1 : 0; });
    EXPECT_EQ(sprites, 9 + 1); // the hotspots and the marker's (empty) key

    mode.rebuildSurfaceMarkers(object(11));
    // The teardown reaches the mode through the sceneTornDown callback, which calls dropScene().
    // The template released next then belongs to a rebuild whose scene is gone, and must add
    // nothing.
    view.teardownScene();
    models.releaseAll();
    QTest::qWait(50);
    EXPECT_TRUE(mode.objects().hotspotStates.empty());
    EXPECT_TRUE(mode.objects().facilityMarkers.isEmpty());
    EXPECT_TRUE(surface.consumedHotspotKeys.isEmpty());
}

TEST_F(SurfaceFixture, ThePreviewSnapsOnlyToFreeMetalOreWithinPointTwelveRadians)
{
    enter(11);
    const world::PlanetObject& ceres = object(11);
    const auto& states = mode.objects().hotspotStates;
    // Takes the first ore hotspot. Ceres also has "ore" and "water", to which the preview does not
    // snap.
    const auto ore = std::find_if(states.begin(), states.end(),
                                  [](const HotspotState& s) { return s.resourceType == u"metal_ore"; });
    ASSERT_NE(ore, states.end());
    // ghostSnappedIdx is a position in hotspotStates, so the iterator is turned into the same kind
    // of index.
    const int oreIndex = static_cast<int>(ore - states.begin());
    // Facing the hotspot keeps it and the points around it on the visible side, so a ray through
    // their screen position hits the planet there.
    lookAlong(ceres, ore->normal);
    surface.selectedTool = QStringLiteral("mining_building");
    double now = 0.0;
    // The clock is read through a reference to `now`, so changing the variable moves the time. At
    // 0 the preview is at the neutral point of its pulse.
    mode.setClock([&now] { return now; });

    struct Row
    {
        const char* what;
        float away;
        bool consumed;
        bool snapped;
    };
    // The middle rows lie 0.0001 rad on either side of the 0.12 limit, and the last shows that a
    // taken hotspot does not attract the preview even from distance 0.
    const Row rows[] = {
        {"on the hotspot", 0.0f, false, true},
        {"0.1199 rad away", 0.1199f, false, true},
        {"0.1201 rad away", 0.1201f, false, false},
        {"on a consumed hotspot", 0.0f, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        surface.consumedHotspotKeys.clear();
        if (row.consumed) {
            surface.consumedHotspotKeys.insert(ore->key);
        }
        // The point is placed on the planet's surface, at exactly one radius, because that is
        // where the pointer's ray meets the ground.
        pointer = ndcOf(ceres.worldPos + turnedAway(ore->normal, row.away) * ceres.radius);
        // The frame step reads the pointer and updates the preview, so it has to run after the
        // pointer is moved and before anything is checked.
        mode.frameStep(0.0);
        ASSERT_TRUE(mode.objects().ghostMesh);
        // The preview shows in all four rows; without a snap it is still visible, but carries no
        // hotspot index.
        EXPECT_TRUE(mode.objects().ghostMesh->visible);
        EXPECT_EQ(surface.ghostSnappedIdx.has_value(), row.snapped);
        if (row.snapped) {
            EXPECT_EQ(*surface.ghostSnappedIdx, oreIndex);
            // A snapped preview takes the angles of the hotspot's sprite and not of the pointer.
            // The row at 0.1199 rad shows the difference, as the pointer is well off the hotspot
            // there.
            const SurfaceAngles expected = surfaceAngles(ceres.worldPos, ore->sprite->position);
            EXPECT_DOUBLE_EQ(surface.ghostPhiTheta->phi, expected.phi);
            EXPECT_DOUBLE_EQ(surface.ghostPhiTheta->theta, expected.theta);
        }
    }

    // Snapped, the preview pulses: 4 % larger at the top of its beat.
    surface.consumedHotspotKeys.clear();
    pointer = ndcOf(ceres.worldPos + ore->normal * ceres.radius);
    // About 261.8: multiplied by 0.006 it gives π/2, where the sine is 1 and the scale is at its
    // largest, 1 + 0.04.
    now = (std::numbers::pi / 2) / 0.006;
    mode.frameStep(0.0);
    const float base = markerBaseRadius(ceres.radius) * static_cast<float>(calibration.extractor.scaleMul);
    EXPECT_NEAR(mode.objects().ghostMesh->scale.x, base * 1.04f, 1e-5f);

    // Off the planet, or with another tool, the preview goes.
    pointer = {0.99f, 0.99f};
    mode.frameStep(0.0);
    // The mesh is only hidden, not dropped, while the angles are cleared so that no old position
    // is left for a click.
    EXPECT_FALSE(mode.objects().ghostMesh->visible);
    EXPECT_FALSE(surface.ghostPhiTheta);
}

TEST_F(SurfaceFixture, PlacementSendsTheHotspotsAnglesOnceAndClearsTheTool)
{
    enter(11);
    const world::PlanetObject& ceres = object(11);
    const auto& states = mode.objects().hotspotStates;
    const auto ore = std::find_if(states.begin(), states.end(),
                                  [](const HotspotState& s) { return s.resourceType == u"metal_ore"; });
    lookAlong(ceres, ore->normal);
    surface.selectedTool = QStringLiteral("mining_building");

    // Away from every hotspot: a notice, nothing sent.
    pointer = ndcOf(ceres.worldPos + turnedAway(ore->normal, 0.5f) * ceres.radius);
    // The preview is brought up to the new pointer before the click, because the snap that decides
    // about the placement comes from the frame step.
    mode.frameStep(0.0);
    // True although nothing was placed: the click is used up by the tool and does not go on to the
    // map.
    EXPECT_TRUE(clickAt(pointer));
    EXPECT_TRUE(calls.contains(QStringLiteral("notice Placez le bâtiment sur un gisement de minerai.")));
    EXPECT_EQ(requestsOf("POST /api/surface/planets/11/facilities"), 0);

    // On it, clicked twice while the first request is on its way: one building.
    pointer = ndcOf(ceres.worldPos + ore->normal * ceres.radius);
    mode.frameStep(0.0);
    const SurfaceAngles expected = surfaceAngles(ceres.worldPos, ore->sprite->position);
    peer.script("POST /api/surface/planets/11/facilities", 200, R"({"facility":{"id":9}})");
    // Holding the answer keeps the first request open, so that the second click surely falls
    // within it.
    peer.hold("POST /api/surface/planets/11/facilities");
    EXPECT_TRUE(clickAt(pointer));
    EXPECT_TRUE(clickAt(pointer));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.heldCount("POST /api/surface/planets/11/facilities") == 1; }));
    // Leaves time for a second request to reach the peer, if one had been sent, before they are
    // counted.
    QTest::qWait(50);
    EXPECT_EQ(requestsOf("POST /api/surface/planets/11/facilities"), 1);
    // The peer's bodies and requests share their indexes, so the position of the request line also
    // finds its body.
    const QJsonObject body =
        QJsonDocument::fromJson(
            peer.bodies().at(peer.requests().indexOf("POST /api/surface/planets/11/facilities")))
            .object();
    EXPECT_EQ(body.value(QStringLiteral("facilityType")).toString(), QStringLiteral("mining_building"));
    // Compared as doubles: the angles must reach the server in full precision, not shortened to
    // float on the way.
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("phi")).toDouble(), expected.phi);
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("theta")).toDouble(), expected.theta);
    // Counted before the release, so that the growth seen below can only come from the refresh
    // that follows the placement.
    const int refreshes = requestsOf("GET /api/surface/planets/11/facilities");
    peer.release("POST /api/surface/planets/11/facilities");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return requestsOf("GET /api/surface/planets/11/facilities") > refreshes; }));
    EXPECT_FALSE(surface.selectedTool);
    EXPECT_TRUE(calls.contains(QStringLiteral("clearPalette")));

    // Refused: the server's mapped words, the tool kept.
    surface.selectedTool = QStringLiteral("mining_building");
    // The tool was cleared by the success, so the preview has to be worked out again before the
    // next click.
    mode.frameStep(0.0);
    peer.script("POST /api/surface/planets/11/facilities", 409,
                R"({"error":"Aucun emplacement disponible"})");
    calls.clear();
    EXPECT_TRUE(clickAt(pointer));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return calls.contains(QStringLiteral("notice Aucun emplacement disponible"));
    })) << calls.join(", ").toStdString();
    // Keeping the tool lets the player try another place at once, unlike after a success, which
    // clears it.
    EXPECT_EQ(surface.selectedTool, QStringLiteral("mining_building"));
}

TEST_F(SurfaceFixture, WithoutTheExtractorThereIsNoPreviewAndAClickSaysSo)
{
    // Set before entering, so the facility markers too are built without a template; enter() still
    // has to see its rebuild finish.
    models.absent = true;
    enter(11);
    const world::PlanetObject& ceres = object(11);
    lookAlong(ceres, vec3(0.0f, 0.0f, 1.0f));
    surface.selectedTool = QStringLiteral("mining_building");
    pointer = {0.0f, 0.0f};
    mode.frameStep(0.0);
    EXPECT_FALSE(mode.objects().ghostMesh);
    // With no preview there is no snap either, so the click ends in the same notice as one beside
    // a hotspot.
    EXPECT_TRUE(clickAt(pointer));
    EXPECT_TRUE(calls.contains(QStringLiteral("notice Placez le bâtiment sur un gisement de minerai.")));
}

TEST_F(SurfaceFixture, ClicksOnFacilitiesFollowTheTool)
{
    const engine::ObjectPtr mine = enterWithAMine();
    ASSERT_TRUE(mine);
    const world::PlanetObject& ceres = object(11);
    // Both screen positions are worked out once, which holds for all rows because nothing moves
    // the camera between them.
    const engine::vec2 onMine = ndcOf(mine->position);
    // A point on the ground 0.6 rad away from the mine, far enough for the ray to miss its marker.
    const engine::vec2 onGround = ndcOf(
        ceres.worldPos + turnedAway(glm::normalize(mine->position - ceres.worldPos), 0.6f) * ceres.radius);

    struct Row
    {
        const char* what;
        std::optional<QString> tool;
        bool onMarker;
        bool admin;
        bool used;
        int interiors;
        int routes;
        int picks;
    };
    // `used` is what the click returns: false hands it on to the map. The last three numbers are
    // the expected calls of the interior, route and admin hooks. On the admin row the hook takes
    // the click, so the interior stays closed.
    const Row rows[] = {
        {"no tool on a mine opens it", std::nullopt, true, false, true, 1, 0, 0},
        {"no tool on the ground goes on to the map", std::nullopt, false, false, false, 0, 0, 0},
        {"route tool on a mine", QStringLiteral("route"), true, false, true, 0, 1, 0},
        {"route tool on the ground", QStringLiteral("route"), false, false, false, 0, 0, 0},
        {"delete tool on the ground", QStringLiteral("delete"), false, false, false, 0, 0, 0},
        {"an admin's pick wins", std::nullopt, true, true, true, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The counters belong to the fixture and would otherwise add up from row to row.
        interiorsOpened = routeClicks = adminPicks = 0;
        session.isAdminSession = row.admin;
        adminTakes = row.admin;
        surface.selectedTool = row.tool;
        EXPECT_EQ(clickAt(row.onMarker ? onMine : onGround), row.used);
        EXPECT_EQ(interiorsOpened, row.interiors);
        EXPECT_EQ(routeClicks, row.routes);
        EXPECT_EQ(adminPicks, row.picks);
    }
    session.isAdminSession = false;
}

TEST_F(SurfaceFixture, DeletionFreesTheHotspotAtOnceAndARefusalTakesItBack)
{
    const engine::ObjectPtr mine = enterWithAMine();
    ASSERT_TRUE(mine);
    // The rebuild tied building 6 to a hotspot and marked that hotspot as taken; both are needed
    // before a deletion can free it.
    const QString key = surface.facilityToHotspotKey.value(JsonId::fromNumber(6));
    ASSERT_FALSE(key.isEmpty());
    ASSERT_TRUE(surface.consumedHotspotKeys.contains(key));
    surface.selectedTool = QStringLiteral("delete");

    // Refused: the building stands, its hotspot taken again, the words shown.
    peer.script("DELETE /api/surface/facilities/6", 403, R"({"error":"Forbidden"})");
    // While the answer is held, the state between the click and the refusal can be looked at.
    peer.hold("DELETE /api/surface/facilities/6");
    EXPECT_TRUE(clickAt(ndcOf(mine->position)));
    EXPECT_TRUE(clickAt(ndcOf(mine->position))); // again while on its way: ignored
    // Free already, before the server has answered; the refusal below has to put the key back.
    EXPECT_FALSE(surface.consumedHotspotKeys.contains(key));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.heldCount("DELETE /api/surface/facilities/6") == 1; }));
    peer.release("DELETE /api/surface/facilities/6");
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface.consumedHotspotKeys.contains(key); }));
    // Counted after the answer has come back, and the second click has still added no request.
    EXPECT_EQ(requestsOf("DELETE /api/surface/facilities/6"), 1);
    // Only the prefix is checked, so the wording chosen for the refusal may change without
    // breaking this test.
    EXPECT_TRUE(
        std::any_of(calls.begin(), calls.end(), [](const QString& c) { return c.startsWith(u"notice "); }));

    // Done: a refresh follows and the tool stays.
    peer.script("DELETE /api/surface/facilities/6", 200, R"({"ok":true})");
    const int refreshes = requestsOf("GET /api/surface/planets/11/facilities");
    // The refusal left the marker standing, so the same position still hits it, and the deletion
    // that ended no longer blocks a new one.
    EXPECT_TRUE(clickAt(ndcOf(mine->position)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return requestsOf("GET /api/surface/planets/11/facilities") > refreshes; }));
    // Unlike placement, a successful deletion keeps its tool, so several buildings can be removed
    // in a row.
    EXPECT_EQ(surface.selectedTool, QStringLiteral("delete"));
}

TEST_F(SurfaceFixture, FacilitiesThatCannotStandAreListedButGetNoMarker)
{
    // No id, a repeated id (the first one stands) and an angle that is not a number.
    QJsonObject noId = facility(0, QStringLiteral("mining_building"), 1.1, 1.1);
    // facility() always writes an id, so it has to be taken out again to get an entry without one.
    noId.remove(QStringLiteral("id"));
    QJsonObject badAngle = facility(9, QStringLiteral("mining_building"), 1.0, 1.0);
    // insert() overwrites the number that facility() wrote under the same key with a string.
    badAngle.insert(QStringLiteral("phi"), QStringLiteral("north"));
    scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0), noId,
                      facility(6, QStringLiteral("mining_building"), 1.6, 2.4),
                      facility(6, QStringLiteral("mining_building"), 0.4, 0.4), badAngle});
    enter(11);
    // The list keeps all five entries as the server sent them; the rules about ids and angles
    // apply to the markers only.
    EXPECT_EQ(surface.facilities.size(), 5);
    // The warehouse 5 and the first building 6.
    EXPECT_EQ(mode.objects().facilityMarkers.size(), 2);
    const engine::ObjectPtr mine = mode.objects().facilityMarkers.value(JsonId::fromNumber(6));
    ASSERT_TRUE(mine);
    const world::PlanetObject& ceres = object(11);
    const SurfaceAngles at = surfaceAngles(ceres.worldPos, mine->position);
    // The second building 6 was sent with phi 0.4, so 1.6 tells the two apart. The tolerance
    // allows for the marker's position being stored as float.
    EXPECT_NEAR(at.phi, 1.6, 1e-3); // the first building 6, not the second
    // Only the mining building that stands takes a hotspot: the warehouse needs none, and the
    // entries without a marker must not block one.
    EXPECT_EQ(surface.facilityToHotspotKey.size(), 1);
    EXPECT_EQ(surface.consumedHotspotKeys.size(), 1);
}
