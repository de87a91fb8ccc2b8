#pragma once

#include "calibration.h"
#include "engine/camera.h"
#include "engine/controls/orbit_controls.h"
#include "engine/controls/pointer.h"
#include "engine/nodes.h"
#include "engine/object3d.h"
#include "engine/renderer.h"
#include "system_view.h"

#include <QPointF>
#include <QSize>
#include <memory>
#include <vector>

// The drone calibration bench's own small scene, without any toolkit: two
// extractors 5 units apart, a guide curve between them and one drone held
// still halfway, turned as a drone flying from the first toward the second.
namespace velmora::dronebench {

// Size of the bench drone before calibration.
inline constexpr float benchDroneBaseScale = 0.3f;
// Where the bench drone hangs, halfway along the guide.
inline constexpr engine::vec3 benchDronePosition{0.0f, 0.3f, 0.0f};
// Drawing size used while the view reports none.
inline constexpr QSize benchFallbackSize{800, 600};
// Points sampled along the guide (32 segments).
inline constexpr int benchGuideSegments = 32;

// Points of a centripetal Catmull-Rom curve through `points` (at least two),
// at `segments` + 1 evenly spaced parameter values. The curve is open: its
// ends are steered by points mirrored beyond the first and the last.
std::vector<engine::vec3> centripetalCatmullRom(const std::vector<engine::vec3>& points, int segments);

struct BenchScene;

// Where and how the bench drone stands for a calibration.
struct BenchDronePose
{
    engine::vec3 scale{1.0f};
    engine::vec3 position{0.0f};
    engine::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The bench drone's pose: base size times the scales; its nose (local −Z)
// along world −Z and its up axis (−sin r, cos r, 0), r = rotZDeg, that is a
// turn by rotZDeg about world Z; then rotXDeg about its own X and rotYDeg
// about its own Y; then the offsets along its own turned axes, unscaled.
// The roll is the mirror of the routes' (there a positive rotZDeg tips the
// drone's up toward its right): tuning the roll here is done by eye on the
// bench drone, so the bench keeps its own convention. Non-finite fields are
// read as their defaults.
BenchDronePose benchDronePose(const surface::DroneCalibration& calibration);

// Puts `drone` in its bench pose; nothing without a drone.
void applyBenchCalibration(engine::Object3D* drone, const surface::DroneCalibration& calibration);

// Poses the bench's drone (if any) for `calibration`, to be drawn at the next frame.
void setBenchCalibration(BenchScene& bench, const surface::DroneCalibration& calibration);

// The bench's scene, camera, orbit controls and the objects in it.
struct BenchScene
{
    std::shared_ptr<engine::Scene> scene;
    std::shared_ptr<engine::PerspectiveCamera> camera;
    std::unique_ptr<engine::OrbitControls> controls;
    std::vector<engine::ObjectPtr> extractors; // copies of the extractor template
    std::shared_ptr<engine::Line> guide;
    engine::ObjectPtr drone; // a copy of the drone template, or null
    world::DrawSettings draw;
    bool looping = false; // the bench's frame loop runs
    // Something shown changed since the last drawing (camera, drone, size, models).
    bool dirty = true;
    // The lit materials the extractor copies share with their template (the
    // lamps, which surface mode pulses), and what they looked like when last drawn.
    std::vector<const engine::StandardMaterial*> sharedLit;
    float sharedLitDrawn = -1.0f;
};

// The scene without models: the camera at (6, 3, 8) looking at the origin
// (50°, near 0.1, far 100), orbit controls about the origin, the two lights
// and the floor grid. `viewSize` of zero is taken as 800 × 600; the pixel
// ratio is capped at 2.
std::unique_ptr<BenchScene> makeBenchScene(QSize viewSize, double devicePixelRatio);

// Adds what the templates give (either may be null): two extractor copies
// at z = ±2.5 scaled by 0.5, the guide curve, and the drone posed by
// `calibration`. Copies share their templates' geometry and materials.
void addBenchModels(BenchScene& bench, const engine::ObjectPtr& extractorTemplate,
                    const engine::ObjectPtr& droneTemplate, const surface::DroneCalibration& calibration);

// The view changed size: drawing size and camera aspect (width / max(height, 1)).
void resizeBench(BenchScene& bench, QSize size);

// One frame's step before drawing: the orbit controls.
void advanceBench(BenchScene& bench);

// Whether the next frame would look different from the last one drawn: the
// camera moved, the drone was posed, the size changed, models arrived, or
// the lamps they share with the surface's models changed. The bench's frame
// loop runs every display frame, but an unchanged frame is not drawn again.
bool benchNeedsDraw(const BenchScene& bench);

// Draws the bench scene with its own settings (clear colour #060A14, no tone
// mapping, no shadows); the renderer's settings are given back as they were.
void renderBench(BenchScene& bench, engine::Renderer& renderer);

// Pointer input for the orbit controls, in pixels from the view's top left.
void benchPointerPress(BenchScene& bench, engine::PointerButton button, QPointF pos);
void benchPointerMove(BenchScene& bench, QPointF pos);
void benchPointerRelease(BenchScene& bench, engine::PointerButton button, QPointF pos);
void benchWheel(BenchScene& bench, double deltaY);

} // namespace velmora::dronebench
