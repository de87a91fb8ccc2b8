// The interior mode over a built scene without a renderer: entering, leaving
// and teardown, the drawing of modules, the clicks of each tool and the
// previews under the pointer, against a scripted game server.

#include "engine/render_list.h"
#include "engine/renderer.h"
#include "interior_fixture.h"
#include "interior_geometry.h"
#include "module_catalog.h"

using namespace velmora;
using namespace velmora::base::test_support;

using engine::vec3;
namespace sample = velmora::base::sample;

namespace {

// The comparison is strict and uses the distance between the points, so a vector with a NaN
// component counts as not near.
bool near(const vec3& a, const vec3& b, float tolerance = 1e-3f)
{
    return glm::length(a - b) < tolerance;
}

// Everything under the scene that belongs to an interior.
int interiorNodesIn(engine::Object3D& scene)
{
    // A node that has both the name and the tag counts once. Zero means that neither the
    // interior's root nor a node with a stored cell is still attached to the scene.
    int found = 0;
    scene.traverse([&](engine::Object3D& node) {
        if (node.name == "baseBuildRoot" || node.hasTag(base::storedXTag)) {
            ++found;
        }
    });
    return found;
}

} // namespace

// The fixture's facility 6 has level 1 and facility 9 has level 3, which give the half extents 4
// and 6. Everything else expected here scales with that number or is bounded by it.
TEST_F(InteriorFixture, EnteringBuildsTheFloorBelowThePlanetAndFramesIt)
{
    struct Row
    {
        int facility;
        int halfExtent;
        // For half extent 4 the grid has 16 divisions, so 17 lines in each of two directions with
        // two ends each, 68 vertices. For 6 it is 25 * 4 = 100.
        std::size_t gridVertices; // (divisions + 1) lines each way, two ends each
    };
    for (const Row& row : {Row{6, 4, (16 + 1) * 4}, Row{9, 6, (24 + 1) * 4}}) {
        SCOPED_TRACE(row.facility);
        showCeres();
        // Both values must be read before entering: enterMine moves the camera to the framing
        // goal, and the exit is later checked against the old zoom limit.
        const vec3 cameraBefore = view.context().camera->position;
        const float zoomBefore = view.context().controls->maxDistance;
        // Without this, first() would return a call from an earlier step or from the previous row.
        calls.clear();
        enterMine({}, json::JsonId::fromNumber(row.facility));
        EXPECT_EQ(state.halfExtent, row.halfExtent);
        EXPECT_EQ(state.selectedTool, QStringLiteral("extractor"));
        EXPECT_EQ(calls.first(), QStringLiteral("sync Ceres")); // the HUD leaves surface mode first
        // The largest term wins. Half extent 4 gives 9, so the floor of 12 applies unless the
        // planet's radius exceeds about 3.33; half extent 6 gives 13.5, which beats 12.
        const float depth = std::max({ceres().radius * 3.6f, row.halfExtent * 2.25f, 12.0f});
        EXPECT_TRUE(near(state.root->position, ceres().worldPos - vec3(0.0f, depth, 0.0f)));
        const engine::Box3 floor = state.floorMesh->geometry->boundingBox();
        EXPECT_NEAR(floor.max.x - floor.min.x, 2.0f * row.halfExtent, 1e-4f);
        EXPECT_EQ(state.gridHelper->geometry->positions.size(), row.gridVertices);
        // The pose is optional, so the test must stop here if it is missing, before the next line
        // dereferences it.
        ASSERT_TRUE(view.tween().baseBuildReturnPose);
        EXPECT_TRUE(near(view.tween().baseBuildReturnPose->position, cameraBefore));
        // The framing distance (about 2.5 h) must lie within the zoom limit,
        // or the orbit control would hold the flight short of its goal.
        const float framing = glm::length(view.context().camera->position - state.root->position);
        // The framing offset from the root is (0.2 h, 1.95 h, 1.55 h), whose length is about 2.499
        // h. For half extent 4 that is 9.996 against an expected 10, well within the allowed 0.2.
        EXPECT_NEAR(framing, 2.5f * row.halfExtent, 0.05f * row.halfExtent);
        EXPECT_GE(view.context().controls->maxDistance, framing);

        // With both arguments false the exit starts no flight and no refresh, so the next row
        // begins without a leftover camera goal. The zoom limit must still go back to its value
        // from before the entry.
        mode.leaveInterior(false, false);
        EXPECT_EQ(view.context().controls->maxDistance, zoomBefore);
        EXPECT_EQ(interiorNodesIn(*view.context().scene), 0);
    }
}

// showCeres is not called, so no planet is selected and the root's position is measured from the
// origin: 24 units down for half extent 4.
TEST_F(InteriorFixture, WithoutAnActivePlanetTheInteriorHangsBelowTheOrigin)
{
    enterMine();
    EXPECT_TRUE(near(state.root->position, vec3(0.0f, -24.0f, 0.0f)));
    // A camera 1 unit from its goal flies in with the slowest factor.
    mode.leaveInterior(false, false);
    auto& camera = *view.context().camera;
    // The framing goal for half extent 4 is (0.8, -16.2, 6.2). Adding 1 to z puts the camera
    // exactly one unit away from it.
    camera.position = vec3(0.2f * 4, -24.0f + 1.95f * 4, 1.55f * 4 + 1.0f);
    // enterMine would move the camera to the goal and cancel the flight, so the mode is entered
    // directly and the flight stays under way for the check.
    mode.enterInterior(mine);
    EXPECT_FLOAT_EQ(view.tween().lerpFactor, 0.025f);
}

TEST_F(InteriorFixture, NothingOpensForAFacilityThatIsNoMiningBuildingOfTheSurface)
{
    showCeres();
    // Facility 5 exists but is a warehouse, and 42 is not in the fixture's list at all. Both must
    // be turned down before a load is sent, which the empty request list shows.
    for (int id : {5, 42}) {
        mode.enterInterior(json::JsonId::fromNumber(id));
        EXPECT_FALSE(state.active);
        EXPECT_FALSE(state.root);
    }
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(InteriorFixture, TheExitFliesBackAimedAtThePlanetAndRefreshesItsSurface)
{
    showCeres();
    // Finishing the planet's approach first gives a pose at rest, so the saved position is the one
    // the exit should return to.
    settleCamera();
    const world::CameraPose saved{view.context().camera->position, view.context().controls->target};
    enterMine();
    calls.clear();
    mode.leaveInterior();
    EXPECT_FALSE(state.active);
    EXPECT_FALSE(state.root);
    ASSERT_TRUE(view.tween().lerpToPos && view.tween().lerpToTarget);
    EXPECT_TRUE(near(*view.tween().lerpToPos, saved.position));
    // The position comes from the saved pose, but the aim is the planet's own position and not the
    // saved target.
    EXPECT_TRUE(near(*view.tween().lerpToTarget, ceres().worldPos));
    EXPECT_FLOAT_EQ(view.tween().lerpFactor, 0.06f);
    // The return pose is used up by the exit. If it stayed set, a later exit could fly to an
    // outdated place.
    EXPECT_FALSE(view.tween().baseBuildReturnPose);
    // The order matters in this comparison: the panel is redrawn first, then the planet's surface
    // is refreshed.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("panel"), QStringLiteral("refresh Ceres")}));
}

TEST_F(InteriorFixture, LeavingForAnotherSurfaceNeitherFliesBackNorRefreshes)
{
    showCeres();
    enterMine();
    calls.clear();
    mode.leaveInterior(false, false);
    // settleCamera has already cancelled the entry's flight, so a goal found here could come only
    // from the exit.
    EXPECT_FALSE(view.tween().lerpToPos);
    EXPECT_FALSE(view.tween().baseBuildReturnPose);
    EXPECT_EQ(calls, QStringList{QStringLiteral("panel")});
    EXPECT_EQ(interiorNodesIn(*view.context().scene), 0);
}

TEST_F(InteriorFixture, TeardownLeavesNoInteriorObjectAndKeepsTheCache)
{
    showCeres();
    enterMine(
        {sample::module("extractor", 0, 0), sample::conveyor(0, 0, "1,0"), sample::module("foundry", 1, 0)});
    hover(2, 0, 2); // a preview body exists
    ASSERT_TRUE(state.bbGhostMesh);
    // Weak pointers do not keep the objects alive. They expire only when the last owner lets go,
    // so this catches a reference left in the state as well as one left in the scene.
    std::weak_ptr<engine::Object3D> root = state.root;
    std::weak_ptr<engine::Object3D> body = state.activeMeshes.front();
    std::weak_ptr<engine::Object3D> ghost = state.bbGhostMesh;
    // The teardown reaches the mode through the view's interiorTornDown callback, which calls
    // resetOnTeardown. No exit is made first.
    view.teardownScene();
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(body.expired());
    EXPECT_TRUE(ghost.expired());
    EXPECT_FALSE(state.active);
    EXPECT_FALSE(state.facilityId);
    EXPECT_FALSE(state.selectedTool);
    EXPECT_TRUE(state.activeMeshes.empty() && state.statusIndicators.empty());
    // The list cached for the facility outlives the scene objects, with its three records intact.
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(InteriorFixture, ModulesAreDrawnFromTheirRecords)
{
    // Conveyors are stored at their source cell plus 50, so the last two records lie on (52, 52)
    // and (49, 49). The type "press" is unknown, "2,x" does not parse, and the last target parses
    // but is far out of range.
    enterMine({sample::module("extractor", 0, 0), sample::conveyor(0, 0, "1,0"),
               sample::module("foundry", 1, 0), sample::module("press", -2, -2),
               sample::conveyor(2, 2, "2,x"), sample::conveyor(-1, -1, "1000001,0")});
    // Bodies follow the order of the records, which the indexes below rely on.
    ASSERT_EQ(state.activeMeshes.size(), 6u);
    // Spheres for the known module types only: extractor and foundry.
    ASSERT_EQ(state.statusIndicators.size(), 2u);
    for (const auto& sphere : state.statusIndicators) {
        EXPECT_EQ(sphere->renderOrder, 5);
    }
    EXPECT_TRUE(near(state.statusIndicators[0]->position, vec3(0.0f, 0.36f + 0.7f + 0.3f, 0.0f)));
    // The bar lies between its cells.
    EXPECT_TRUE(near(state.activeMeshes[1]->position, vec3(0.5f, 0.04f, 0.0f)));
    // An unknown type looks like an extractor.
    EXPECT_EQ(state.activeMeshes[3]->geometry, state.activeMeshes[0]->geometry);
    EXPECT_EQ(state.activeMeshes[3]->materials, state.activeMeshes[0]->materials);
    // A malformed conveyor shows nothing, yet a click finds it.
    const auto& malformed = state.activeMeshes[4];
    // The material is hidden while the object itself stays visible. This keeps the body out of the
    // picture but within reach of the ray below, so the remove tool can still pick the record.
    EXPECT_FALSE(malformed->material()->visible);
    EXPECT_TRUE(malformed->visible);
    EXPECT_TRUE(near(malformed->position, vec3(52.0f, 0.0f, 52.0f)));
    engine::Raycaster ray;
    const vec3 world = state.root->position + malformed->position;
    // The ray starts five units above the body and points straight down, so it must meet a body
    // standing at its stored cell.
    ray.set(world + vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -1.0f, 0.0f));
    const auto hits = ray.intersectObject(*malformed, false);
    EXPECT_FALSE(hits.empty());
    // So does one whose target lies beyond any floor.
    EXPECT_EQ(state.activeMeshes[5]->geometry, malformed->geometry);
    EXPECT_TRUE(near(state.activeMeshes[5]->position, vec3(49.0f, 0.0f, 49.0f)));
}

TEST_F(InteriorFixture, TheBuildingLevelIsReadSafely)
{
    struct Row
    {
        std::optional<qint64> level;
        int halfExtent;
    };
    // A missing level and level 0 give the same floor as level 1, level 2 adds one to the half
    // extent, and a huge level is capped at 25.
    for (const Row& row : {Row{std::nullopt, 4}, Row{0, 4}, Row{2, 5}, Row{1'000'000'000, 25}}) {
        SCOPED_TRACE(row.level.value_or(-1));
        // Index 1 is facility 6, the one enterMine opens. The level must be set before the entry,
        // which works out the floor's size.
        surface.facilities[1].level = row.level;
        enterMine();
        EXPECT_EQ(state.halfExtent, row.halfExtent);
        mode.leaveInterior(false, false);
    }
}

TEST_F(InteriorFixture, PlacingToolsPutModulesOnFreeValidCellsOnly)
{
    enterMine();
    ASSERT_TRUE(clickCell(1, 2));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].moduleType, QStringLiteral("extractor"));
    EXPECT_EQ(shown()[0].x, 1);
    EXPECT_EQ(shown()[0].z, 2);
    EXPECT_EQ(state.activeMeshes.size(), 1u); // drawn at once
    // The save travels through the event loop, so the count has to be waited for even though the
    // body is already drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(putMine) == 1; }, 5000));

    const int sent = count(putMine);
    mode.selectTool(QStringLiteral("foundry"));
    // The first click hits the cell already taken. The others round to x = 4 and z = -4, which lie
    // on the border; with half extent 4 the valid cells run from -3 to 3.
    for (const auto& [x, z] : {std::pair{1.0, 2.0}, std::pair{3.7, 0.0}, std::pair{0.0, -3.6}}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(clickCell(x, z)); // taken by the interior, whatever it does
    }
    EXPECT_EQ(shown().size(), 1);
    // A wrongly sent save would arrive late, so the peer gets a moment before the count is
    // compared.
    QTest::qWait(50);
    EXPECT_EQ(count(putMine), sent);
    // 3.4 is still cell 3, the last valid one.
    ASSERT_TRUE(clickCell(3.4, -3.4));
    EXPECT_EQ(shown().last().x, 3);
    EXPECT_EQ(shown().last().z, -3);
}

TEST_F(InteriorFixture, ClicksBeforeTheLoadAnswersSendNothing)
{
    // Holding the answer keeps the mode open but not yet loaded. enterMine cannot be used here,
    // because it waits for the bodies to be drawn.
    peer.hold(getMine);
    mode.enterInterior(mine);
    settleCamera();
    // The click still counts as taken, so it does not fall through to the map, yet it changes no
    // list.
    EXPECT_TRUE(clickCell(0, 0));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(state.activeMeshes.empty());
    QTest::qWait(50);
    EXPECT_EQ(count(putMine), 0);
    // Letting the answer go keeps the request from still being held when the fixture is torn down.
    peer.release(getMine);
}

TEST_F(InteriorFixture, TheRemoveToolTakesTheBodyClickedAndItsOutgoingConveyor)
{
    enterMine({sample::module("extractor", 0, 0), sample::conveyor(0, 0, "1,0"),
               sample::module("foundry", 1, 0), sample::conveyor(1, 0, "2,0"),
               sample::module("constructor", 2, 0)});
    mode.selectTool(QStringLiteral("delete"));
    // clickCell takes x, z and then the height, unlike hover, which takes x, y, z. Aiming at
    // height 0.29 sends the ray through the body and not just the floor point.
    ASSERT_TRUE(clickCell(1, 0, 0.29)); // the foundry's body
    // The conveyor leaving the foundry goes with it. The extractor's conveyor stays, although its
    // target cell is now empty.
    EXPECT_EQ(shown(),
              (QList<base::InteriorModule>{sample::module("extractor", 0, 0), sample::conveyor(0, 0, "1,0"),
                                           sample::module("constructor", 2, 0)}));
    EXPECT_EQ(state.activeMeshes.size(), 3u);
    // A click on bare floor removes nothing.
    ASSERT_TRUE(clickCell(-3, -3));
    EXPECT_EQ(shown().size(), 3);
}

TEST_F(InteriorFixture, TheConveyorToolLinksTwoModulesAndRefusesASecondOutput)
{
    enterMine({sample::module("extractor", 0, 0), sample::module("foundry", 2, 0),
               sample::module("constructor", 0, 2)});
    mode.selectTool(QStringLiteral("conveyor"));
    // The first click only remembers the source cell; the second one makes the record.
    ASSERT_TRUE(clickCell(0, 0, 0.36));
    EXPECT_EQ(state.conveyorFrom, (base::Cell{0, 0}));
    ASSERT_TRUE(clickCell(2, 0, 0.29));
    EXPECT_FALSE(state.conveyorFrom);
    ASSERT_EQ(shown().size(), 4);
    EXPECT_EQ(shown().last().moduleType, QStringLiteral("conveyor"));
    EXPECT_EQ(shown().last().direction, QStringLiteral("2,0"));
    EXPECT_EQ(state.activeMeshes.size(), 4u);

    calls.clear();
    // Picking the extractor as a source again is accepted. The refusal comes with the second
    // click, gives the notice and clears the source.
    ASSERT_TRUE(clickCell(0, 0, 0.36));
    ASSERT_TRUE(clickCell(0, 2, 0.2));
    EXPECT_TRUE(calls.contains(QStringLiteral("notice info Ce module a déjà un convoyeur sortant.")));
    EXPECT_FALSE(state.conveyorFrom);
    EXPECT_EQ(shown().size(), 4);

    // A click on nothing drops a pending source.
    ASSERT_TRUE(clickCell(2, 0, 0.29));
    ASSERT_TRUE(state.conveyorFrom);
    // linkClick itself keeps the source when the picked cell is empty, so dropping it on bare
    // floor is a rule of the mode.
    ASSERT_TRUE(clickCell(-3, 3));
    EXPECT_FALSE(state.conveyorFrom);
}

TEST_F(InteriorFixture, ThePlacementPreviewFollowsThePointerOverValidCells)
{
    enterMine({sample::module("foundry", 1, 1)});
    hover(-2, 0, 1);
    ASSERT_TRUE(state.bbGhostMesh);
    // Kept to show that moving to another cell reuses the same preview mesh and changes its
    // position and colour.
    const auto firstGhost = state.bbGhostMesh;
    EXPECT_TRUE(state.bbGhostMesh->visible);
    EXPECT_TRUE(near(state.bbGhostMesh->position, vec3(-2.0f, 0.36f, 1.0f)));
    EXPECT_EQ(state.bbGhostMesh->material()->color, engine::Color::fromHex(0xF59E0B));
    // Without depth writes the preview does not hide see-through objects drawn after it.
    EXPECT_FALSE(state.bbGhostMesh->material()->depthWrite);

    hover(1, 0, 1); // an occupied cell
    EXPECT_EQ(state.bbGhostMesh, firstGhost);
    EXPECT_EQ(state.bbGhostMesh->material()->color, engine::Color::fromHex(0xFF3333));

    // 3.7 rounds to 4, which is outside the valid cells for half extent 4, so the preview is
    // dropped and not just recoloured.
    hover(3.7, 0, 0); // the outer band
    EXPECT_FALSE(state.bbGhostMesh);

    mode.selectTool(QStringLiteral("landing_pad"));
    hover(0, 0, 0);
    ASSERT_TRUE(state.bbGhostMesh);
    EXPECT_EQ(state.bbGhostTool, QStringLiteral("landing_pad"));
    EXPECT_TRUE(near(state.bbGhostMesh->position, vec3(0.0f, 0.05f, 0.0f)));

    mode.selectTool(QStringLiteral("delete"));
    hover(0, 0, 0);
    EXPECT_FALSE(state.bbGhostMesh);
}

TEST_F(InteriorFixture, TheConveyorPreviewLineIsMadeOnceAndEndsOnTheBodyUnderThePointer)
{
    enterMine({sample::module("extractor", 0, 0), sample::module("foundry", 2, 1)});
    mode.selectTool(QStringLiteral("conveyor"));
    hover(1, 0, 1);
    EXPECT_FALSE(state.conveyorPreviewLine); // no source yet
    ASSERT_TRUE(clickCell(0, 0, 0.36));
    hover(-1.3, 0, 2.2);
    ASSERT_TRUE(state.conveyorPreviewLine);
    const auto line = state.conveyorPreviewLine;
    EXPECT_TRUE(line->visible);
    // Over bare floor the line ends at the exact pointer position at height 0.1. The wider
    // tolerance allows for projecting the point to the screen and back.
    EXPECT_TRUE(near(line->geometry->positions[1], vec3(-1.3f, 0.1f, 2.2f), 1e-2f)); // not snapped
    hover(2, 0.29, 1);
    EXPECT_EQ(state.conveyorPreviewLine, line);
    EXPECT_TRUE(near(line->geometry->positions[0], vec3(0.0f, 0.1f, 0.0f)));
    // Over the foundry's body the end snaps to its cell (2, 1), still at height 0.1 and not at the
    // height that was hit.
    EXPECT_TRUE(near(line->geometry->positions[1], vec3(2.0f, 0.1f, 1.0f)));

    // Changing the tool does not touch the line by itself in this test; hover runs the frame step,
    // after which the line is hidden but kept for reuse.
    mode.selectTool(QStringLiteral("extractor"));
    hover(1, 0, -1);
    EXPECT_EQ(state.conveyorPreviewLine, line);
    EXPECT_FALSE(line->visible);
}

TEST_F(InteriorFixture, EveryClickWhileOpenStaysInTheInterior)
{
    showCeres();
    bool surfaceClicked = false;
    // The assignment sets the flag and also yields true, so the handler reports the click as
    // taken.
    view.handleSurfaceClick = [&](const engine::Raycaster&) { return surfaceClicked = true; };
    enterMine();
    // Press and release at the same point make a click, here in the middle of the 1000 by 600
    // view.
    view.pointerPress(engine::PointerButton::Primary, QPointF(500, 300));
    view.pointerRelease(engine::PointerButton::Primary, QPointF(500, 300));
    EXPECT_FALSE(surfaceClicked);
    mode.leaveInterior(false, false);
    view.pointerPress(engine::PointerButton::Primary, QPointF(500, 300));
    view.pointerRelease(engine::PointerButton::Primary, QPointF(500, 300));
    EXPECT_TRUE(surfaceClicked);
}

TEST_F(InteriorFixture, TheRendererDrawsBodiesThenSpheresAndNothingOfAMalformedConveyor)
{
    showCeres();
    enterMine({sample::module("extractor", 0, 0), sample::conveyor(0, 0, "1,0"),
               sample::module("foundry", 1, 0), sample::conveyor(1, 0, "1,x")});
    engine::NullRenderer renderer;
    view.renderFrame(renderer);
    const engine::RenderList& list = renderer.lastList();
    // Searches both lists by object identity, because a body may be opaque or see-through.
    auto drawn = [&](const engine::Object3D* object) {
        for (const auto* items : {&list.opaque, &list.transparent}) {
            for (const engine::RenderItem& item : *items) {
                if (item.object == object) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(drawn(state.floorMesh.get()));
    EXPECT_TRUE(drawn(state.gridHelper.get()));
    // The first three bodies are the extractor, the bar and the foundry. The fourth is the
    // malformed conveyor, whose hidden material must keep it out of both lists.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(drawn(state.activeMeshes[i].get())) << i;
    }
    EXPECT_FALSE(drawn(state.activeMeshes[3].get()));
    // The spheres come after everything ordinary that is see-through.
    std::size_t firstSphere = list.transparent.size();
    // firstSphere starts at the list's size, meaning none found yet, so ordinary items pass until
    // a sphere appears. With a sphere at index 2, an ordinary item at index 3 would fail, as 3 is
    // not below 2.
    for (std::size_t i = 0; i < list.transparent.size(); ++i) {
        if (list.transparent[i].renderOrder == 5) {
            firstSphere = std::min(firstSphere, i);
        } else {
            EXPECT_LT(i, firstSphere) << "an ordinary object is drawn after a sphere";
        }
    }
    // Without this the loop above would also pass for a list that holds no sphere.
    EXPECT_LT(firstSphere, list.transparent.size());
}

TEST_F(InteriorFixture, AFailedLoadShowsTheCachedListWithEditingOff)
{
    const QList<base::InteriorModule> cached{sample::module("extractor", 0, 0),
                                             sample::module("foundry", 1, 0)};
    // The cache is filled before the entry, so the mode has a list to fall back on when the load
    // fails.
    state.modulesByFac.insert(mine, cached);
    peer.script(getMine, 500, R"({"error":"panne"})");
    peer.hold(getMine);
    mode.enterInterior(mine);
    settleCamera();
    // Bodies wait for the load's answer; the panel already shows the cache.
    EXPECT_TRUE(state.activeMeshes.empty());
    EXPECT_TRUE(calls.contains(QStringLiteral("panel")));
    calls.clear();
    peer.release(getMine);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.activeMeshes.size() == 2; }, 5000));
    EXPECT_EQ(calls.count(QStringLiteral("notice info %1").arg(refusalMessage(R"({"error":"panne"})"))), 1);
    EXPECT_EQ(shown(), cached);
    // With editing on, the first tool would add a module at (-2, 2) and the second would remove
    // the extractor at (0, 0). Both clicks are taken, but the list must stay equal to the cache
    // and no save may go out.
    for (const QString& tool : {QStringLiteral("extractor"), QStringLiteral("delete")}) {
        mode.selectTool(tool);
        EXPECT_TRUE(clickCell(-2, 2));
        EXPECT_TRUE(clickCell(0, 0, 0.36));
    }
    EXPECT_EQ(shown(), cached);
    QTest::qWait(50);
    EXPECT_EQ(count(putMine), 0);
}
