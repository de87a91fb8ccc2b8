/*
 * Drives the orbit camera and the transform gizmo with made-up pointer events and checks where the
 * camera or the object ends up. The orbit controls gather input and apply it in update(), so those
 * tests send events first and then update. The gizmo changes its object during the pointer move
 * itself and reports through two callbacks that the fixture counts. Screen points for the gizmo
 * are found by projecting points on its handles through the same camera, so they follow the
 * handles' size.
 */
#include "engine/controls/orbit_controls.h"
#include "engine/controls/transform_gizmo.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

// The camera is declared before the controls because members are built in that order and the
// controls are constructed from it.
struct OrbitFixture : ::testing::Test
{
    PerspectiveCamera camera{55.0f, 800.0f / 600.0f, 0.1f, 5000.0f};
    OrbitControls controls{camera};

    void SetUp() override
    {
        // The camera is placed before the first update(), so the controls start from a distance of
        // 10 on the +Z side of the target at the origin.
        camera.position = {0, 0, 10};
        controls.setViewportSize(800, 600);
        controls.update();
    }

    // One press, one move and one release, without update(). The tests call that themselves, so
    // they can look at what a single step applies.
    void drag(PointerButton b, vec2 from, vec2 to)
    {
        controls.pointerDown(b, from.x, from.y);
        controls.pointerMove(to.x, to.y);
        controls.pointerUp(b, to.x, to.y);
    }
};

} // namespace

TEST_F(OrbitFixture, PrimaryDragRotatesAroundTheTargetKeepingDistance)
{
    // A quarter of the viewport height is a quarter turn.
    drag(PointerButton::Primary, {400, 300}, {550, 300});
    // True tells that this update moved the camera.
    EXPECT_TRUE(controls.update());
    // 150 of 600 pixels is a quarter of the height and so 90 degrees. Dragging right swings the
    // camera from +Z round to -X, still 10 from the target, and it then looks along +X.
    EXPECT_NEAR(camera.position.x, -10.0f, 1e-3f);
    EXPECT_NEAR(camera.position.z, 0.0f, 1e-3f);
    camera.updateWorldMatrix();
    const vec3 forward = camera.worldQuaternion() * vec3(0, 0, -1);
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    // Dragging down lifts the camera, stopping short of the pole.
    drag(PointerButton::Primary, {400, 300}, {400, 600});
    // 300 pixels down would be a half turn, from the equator far beyond the pole. The tilt is held
    // just short of it, so y comes out at 10 within the tolerance.
    controls.update();
    EXPECT_NEAR(camera.position.y, 10.0f, 1e-3f);
    EXPECT_TRUE(std::isfinite(camera.quaternion.w)); // still a valid orientation at the pole
}

TEST_F(OrbitFixture, WheelAndMiddleDragDollyWithinLimits)
{
    // One event inwards multiplies the distance by 0.95, so 10 becomes 9.5. One event outwards
    // divides by the same factor and brings back exactly the starting distance.
    controls.wheel(-120);
    controls.update();
    EXPECT_NEAR(glm::length(camera.position), 9.5f, 1e-4f);
    controls.wheel(120);
    controls.update();
    EXPECT_NEAR(glm::length(camera.position), 10.0f, 1e-4f);

    controls.minDistance = 1.5f;
    controls.maxDistance = 12.0f;
    // The events pile up and one update() applies them together. At 0.95 apiece about 37 would
    // take 10 down to 1.5, so 200 run well past the limit and show that the result is clamped.
    for (int i = 0; i < 200; ++i)
        controls.wheel(-1);
    controls.update();
    EXPECT_NEAR(glm::length(camera.position), 1.5f, 1e-4f);
    for (int i = 0; i < 200; ++i)
        controls.wheel(1);
    controls.update();
    EXPECT_NEAR(glm::length(camera.position), 12.0f, 1e-4f);

    drag(PointerButton::Middle, {400, 300}, {400, 280}); // upward: closer
    controls.update();
    EXPECT_LT(glm::length(camera.position), 12.0f);
}

TEST_F(OrbitFixture, SecondaryDragPansInScreenSpace)
{
    drag(PointerButton::Secondary, {400, 300}, {300, 300}); // pointer left: scene follows, view moves right
    controls.update();
    EXPECT_GT(controls.target.x, 0.0f);
    EXPECT_NEAR(controls.target.y, 0.0f, 1e-5f);
    EXPECT_NEAR(camera.position.x, controls.target.x, 1e-5f); // the camera moved with it
    EXPECT_NEAR(camera.position.z, 10.0f, 1e-4f);
}

TEST_F(OrbitFixture, DampingEasesOutAndDisabledIgnoresInput)
{
    controls.enableDamping = true;
    controls.dampingFactor = 0.06f;
    drag(PointerButton::Primary, {400, 300}, {550, 300});
    controls.update();
    const float first = camera.position.x;
    EXPECT_LT(first, 0.0f);
    // 6 % of 90 degrees is 5.4 degrees, and 10 × sin(5.4°) is about 0.94, just inside the bound of
    // 1.
    EXPECT_GT(first, -1.0f); // only 6 % of the quarter turn
    // Each update leaves 94 % of the remaining turn, so after 400 of them practically nothing is
    // left and the next update() reports no movement.
    for (int i = 0; i < 400; ++i)
        controls.update();
    EXPECT_NEAR(camera.position.x, -10.0f, 0.01f); // converges on the full turn
    EXPECT_FALSE(controls.update());

    controls.enabled = false;
    EXPECT_FALSE(controls.pointerDown(PointerButton::Primary, 0, 0));
    EXPECT_FALSE(controls.wheel(-120));
    EXPECT_FALSE(controls.update());
}

namespace {

// A camera 10 in front of an unmoved object, in a square viewport of 600 pixels that matches the
// camera's aspect of 1.
struct GizmoFixture : ::testing::Test
{
    PerspectiveCamera camera{50.0f, 1.0f, 0.1f, 100.0f};
    std::shared_ptr<Group> target = std::make_shared<Group>();
    TransformGizmo gizmo{camera};
    int starts = 0, ends = 0, changes = 0;

    void SetUp() override
    {
        camera.position = {0, 0, 10};
        camera.lookAt({0, 0, 0});
        camera.updateWorldMatrix();
        gizmo.setViewportSize(600, 600);
        // One callback serves both ends of a drag: true counts a start, false an end.
        gizmo.onDraggingChanged = [this](bool d) { (d ? starts : ends)++; };
        gizmo.onObjectChange = [this] { ++changes; };
        gizmo.attach(target.get());
    }

    // Screen point at a fraction of the way along the handle of an axis direction.
    vec2 along(vec3 dir, float fraction)
    {
        // The helper's scale is taken as the handles' length in world units, so the points stay on
        // the handles whatever size the gizmo gives them.
        const float len = gizmo.helper()->scale.x;
        const vec3 ndc = camera.project(target->worldPosition() + dir * len * fraction);
        // Maps -1 to 1 onto 0 to 600 pixels. y is turned over because screen rows count downwards:
        // a projected y of 1 is row 0.
        return {(ndc.x + 1.0f) * 300.0f, (1.0f - ndc.y) * 300.0f};
    }
};

} // namespace

TEST_F(GizmoFixture, HoverFindsTheAxisUnderThePointer)
{
    const vec2 onX = along({1, 0, 0}, 0.7f);
    EXPECT_EQ(gizmo.axisAt(onX.x, onX.y), TransformGizmo::Axis::X);
    const vec2 onY = along({0, 1, 0}, 0.7f);
    EXPECT_EQ(gizmo.axisAt(onY.x, onY.y), TransformGizmo::Axis::Y);
    EXPECT_EQ(gizmo.axisAt(20, 20), TransformGizmo::Axis::None);
    gizmo.pointerMove(onX.x, onX.y);
    EXPECT_EQ(gizmo.hoveredAxis(), TransformGizmo::Axis::X);
    EXPECT_TRUE(gizmo.helper()->visible);

    // In local space the handles turn with the object: its X now points up.
    target->setRotationFromEuler({0, 0, glm::half_pi<float>()});
    target->updateWorldMatrix();
    EXPECT_EQ(gizmo.axisAt(onY.x, onY.y), TransformGizmo::Axis::X);
    gizmo.space = TransformGizmo::Space::World;
    EXPECT_EQ(gizmo.axisAt(onY.x, onY.y), TransformGizmo::Axis::Y);

    gizmo.detach();
    EXPECT_FALSE(gizmo.helper()->visible);
    EXPECT_EQ(gizmo.axisAt(onX.x, onX.y), TransformGizmo::Axis::None);
}

TEST_F(GizmoFixture, TranslateDragMovesAlongTheAxisOnlyAndNotifies)
{
    // The parent's -1 and the object's 1 cancel, so the object sits at the world origin with a
    // local z of 1. Writing the dragged world position straight into the object would make that z
    // 0.
    auto parent = std::make_shared<Group>();
    parent->position = {0, 0, -1};
    parent->add(target);
    target->position = {0, 0, 1}; // world origin
    gizmo.attach(target.get());
    const vec2 start = along({1, 0, 0}, 0.6f);
    ASSERT_TRUE(gizmo.pointerDown(start.x, start.y));
    EXPECT_TRUE(gizmo.isDragging());
    gizmo.pointerMove(start.x + 60, start.y + 25); // the vertical part is ignored
    EXPECT_GT(target->position.x, 0.5f);
    EXPECT_NEAR(target->position.y, 0.0f, 1e-4f);
    EXPECT_NEAR(target->position.z, 1.0f, 1e-4f); // in parent space
    gizmo.pointerUp(start.x + 60, start.y + 25);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    // One pointer move makes one change; the press and the release add none.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(gizmo.pointerDown(10, 10)); // off the handles: no drag
    EXPECT_EQ(starts, 1);
}

TEST_F(GizmoFixture, ScaleAndRotateDrags)
{
    gizmo.setMode(TransformGizmo::Mode::Scale);
    // The scale follows the ratio of the distances from the centre: from half the handle to its
    // end is 1.0 / 0.5 = 2.
    const vec2 s0 = along({1, 0, 0}, 0.5f);
    const vec2 s1 = along({1, 0, 0}, 1.0f);
    ASSERT_TRUE(gizmo.pointerDown(s0.x, s0.y));
    gizmo.pointerMove(s1.x, s1.y);
    gizmo.pointerUp(s1.x, s1.y);
    EXPECT_NEAR(target->scale.x, 2.0f, 0.02f);
    EXPECT_FLOAT_EQ(target->scale.y, 1.0f);

    // A quarter of the Z ring (facing the camera) turns the object by 90° about Z.
    gizmo.setMode(TransformGizmo::Mode::Rotate);
    // Read again after the change of mode, so that the ring points use the length in force now.
    const float len = gizmo.helper()->scale.x;
    auto ring = [&](float angle) {
        const vec3 ndc = camera.project(vec3(std::cos(angle), std::sin(angle), 0) * len);
        return vec2((ndc.x + 1.0f) * 300.0f, (1.0f - ndc.y) * 300.0f);
    };
    // From 45 to 135 degrees is a quarter turn. Starting at 45 stays clear of the X and Y rings,
    // which this camera sees edge-on as lines along the screen's axes, so the hit is Z without
    // doubt.
    const vec2 r0 = ring(0.25f * glm::pi<float>()), r1 = ring(0.75f * glm::pi<float>());
    ASSERT_EQ(gizmo.axisAt(r0.x, r0.y), TransformGizmo::Axis::Z);
    ASSERT_TRUE(gizmo.pointerDown(r0.x, r0.y));
    gizmo.pointerMove(r1.x, r1.y);
    gizmo.pointerUp(r1.x, r1.y);
    EXPECT_NEAR(target->rotationEuler().z, glm::half_pi<float>(), 0.02f);
}
