/*
 * Builds the calibration bench's 3D scene, poses its drone, and steps and draws it frame by frame.
 * makeBenchScene gives a scene that can already be shown, and addBenchModels later puts the
 * extractors, guide curve and drone into the same BenchScene. All state lives in that struct:
 * changes to size, pose or models set `dirty`, and renderBench clears it. A frame goes
 * advanceBench, then benchNeedsDraw, then renderBench, because the orbit controls report camera
 * movement only in the first step. Pointer and wheel input just feeds those controls and leaves
 * `dirty` alone.
 */
#include "bench_scene.h"

#include "engine/geometry_builders.h"
#include "engine/light.h"
#include "engine/material.h"
#include "transport_routes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::dronebench {

using engine::vec3;

namespace {

constexpr double degree = std::numbers::pi / 180.0;

// Knot spacing of a centripetal curve: the square root of the chord length.
float centripetalSpan(const vec3& a, const vec3& b)
{
    // The dot product is the squared length, so its fourth root is the square root of the length:
    // points 4 apart give 16 and a span of 2.
    return std::pow(glm::dot(b - a, b - a), 0.25f);
}

// One axis of a Catmull-Rom segment from p1 to p2 with uneven knot spans,
// as the cubic Hermite polynomial's coefficients.
struct Cubic
{
    vec3 c0, c1, c2, c3;

    static Cubic between(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, float dt0, float dt1,
                         float dt2)
    {
        // Tangents at p1 and p2 for the uneven spans, scaled to the segment [0, 1].
        vec3 t1 = (p1 - p0) / dt0 - (p2 - p0) / (dt0 + dt1) + (p2 - p1) / dt1;
        vec3 t2 = (p2 - p1) / dt1 - (p3 - p1) / (dt1 + dt2) + (p3 - p2) / dt2;
        t1 *= dt1;
        t2 *= dt1;
        // The coefficients make the segment start exactly at p1 (t = 0) and end exactly at p2 (t =
        // 1, where the tangent terms cancel out), so neighbouring segments meet without a gap.
        return Cubic{p1, t1, -3.0f * p1 + 3.0f * p2 - 2.0f * t1 - t2, 2.0f * p1 - 2.0f * p2 + t1 + t2};
    }

    vec3 at(float t) const { return c0 + t * (c1 + t * (c2 + t * c3)); }
};

} // namespace

std::vector<vec3> centripetalCatmullRom(const std::vector<vec3>& points, int segments)
{
    std::vector<vec3> out;
    if (points.empty() || segments < 1) {
        return out;
    }
    // A single point has no segment to interpolate, so it is repeated to keep the promised
    // `segments` + 1 points.
    if (points.size() == 1) {
        out.assign(static_cast<std::size_t>(segments) + 1, points.front());
        return out;
    }
    const int last = static_cast<int>(points.size()) - 1;
    out.reserve(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        // The whole part of p picks the segment and the rest is the place within it. With 3 points
        // and 32 segments, i = 8 gives p = 0.5: segment 0, halfway along.
        const float p = static_cast<float>(last) * static_cast<float>(i) / static_cast<float>(segments);
        int index = static_cast<int>(std::floor(p));
        float weight = p - static_cast<float>(index);
        // The last sample lands on the final point, which starts no segment. In the same example i
        // = 32 gives p = 2, read as the end (weight 1) of segment 1; without this, index + 1 would
        // run past the points.
        if (index >= last) {
            index = last - 1;
            weight = 1.0f;
        }
        const vec3& p1 = points[static_cast<std::size_t>(index)];
        const vec3& p2 = points[static_cast<std::size_t>(index + 1)];
        // Beyond the ends, the neighbour mirrored through the end point.
        const vec3 p0 = index > 0 ? points[static_cast<std::size_t>(index - 1)] : 2.0f * p1 - p2;
        // With only two points both neighbours are mirrored, and the curve becomes the straight
        // line between them.
        const vec3 p3 = index + 2 <= last ? points[static_cast<std::size_t>(index + 2)] : 2.0f * p2 - p1;
        float dt0 = centripetalSpan(p0, p1);
        float dt1 = centripetalSpan(p1, p2);
        float dt2 = centripetalSpan(p2, p3);
        // Repeated points would divide by zero.
        if (dt1 < 1e-4f) {
            dt1 = 1.0f;
        }
        // The middle span had to be settled first, since both outer spans fall back on it.
        if (dt0 < 1e-4f) {
            dt0 = dt1;
        }
        if (dt2 < 1e-4f) {
            dt2 = dt1;
        }
        out.push_back(Cubic::between(p0, p1, p2, p3, dt0, dt1, dt2).at(weight));
    }
    return out;
}

BenchDronePose benchDronePose(const surface::DroneCalibration& calibration)
{
    const surface::DroneCalibration c = surface::usableDroneCalibration(calibration);
    BenchDronePose pose;
    pose.scale = benchDroneBaseScale * vec3(static_cast<float>(c.scaleX), static_cast<float>(c.scaleY),
                                            static_cast<float>(c.scaleZ));
    // Nose along world −Z (local Z = +Z) with up (−sin r, cos r, 0): the
    // frame (cos r, sin r, 0), (−sin r, cos r, 0), (0, 0, 1) is a turn by r about world Z.
    const glm::dquat roll = glm::angleAxis(c.rotZDeg * degree, glm::dvec3(0.0, 0.0, 1.0));
    // The rightmost turn acts first on the model, so changing the order of these factors gives
    // another pose for the same three angles.
    const glm::dquat turned = roll * glm::angleAxis(c.rotXDeg * degree, glm::dvec3(1.0, 0.0, 0.0)) *
                              glm::angleAxis(c.rotYDeg * degree, glm::dvec3(0.0, 1.0, 0.0));
    // The offset is turned with the drone but not scaled: with rotZDeg 90 and no other turn, an
    // offsetX of 1 moves the drone 1 unit up in the world, whatever its scales.
    const glm::dvec3 offset = turned * glm::dvec3(c.offsetX, c.offsetY, c.offsetZ);
    pose.orientation = engine::quat(glm::normalize(turned));
    pose.position = benchDronePosition + vec3(offset);
    return pose;
}

void applyBenchCalibration(engine::Object3D* drone, const surface::DroneCalibration& calibration)
{
    if (!drone) {
        return;
    }
    const BenchDronePose pose = benchDronePose(calibration);
    // The pose replaces the old one whole and adds nothing to it, so repeated calls with the same
    // calibration leave the drone where it is.
    drone->scale = pose.scale;
    drone->position = pose.position;
    drone->quaternion = pose.orientation;
}

void setBenchCalibration(BenchScene& bench, const surface::DroneCalibration& calibration)
{
    applyBenchCalibration(bench.drone.get(), calibration);
    bench.dirty = true;
}

namespace {

// A number that changes whenever the shared lamps' look changes.
float sharedLitLook(const BenchScene& bench)
{
    // The channels weigh 1, 2 and 4 so that a colour moving from one to another shows: at
    // intensity 2, pure red gives 4 and pure green 6. Without lamps the sum is 0, which still
    // differs from the initial -1 in sharedLitDrawn.
    float look = 0.0f;
    for (const engine::StandardMaterial* material : bench.sharedLit) {
        look += material->emissiveIntensity *
                (1.0f + material->emissive.r + 2.0f * material->emissive.g + 4.0f * material->emissive.b);
    }
    return look;
}

} // namespace

std::unique_ptr<BenchScene> makeBenchScene(QSize viewSize, double devicePixelRatio)
{
    auto bench = std::make_unique<BenchScene>();
    // One missing dimension is enough to take the whole fallback: 0 × 600 becomes 800 × 600, not a
    // mix of the two.
    const QSize size = viewSize.width() > 0 && viewSize.height() > 0 ? viewSize : benchFallbackSize;
    bench->draw.size = size;
    // A ratio of 3 is drawn at 2, and zero or a negative one at 1.
    bench->draw.pixelRatio =
        static_cast<float>(devicePixelRatio > 0.0 ? std::min(devicePixelRatio, 2.0) : 1.0);
    bench->scene = std::make_shared<engine::Scene>();

    bench->camera = std::make_shared<engine::PerspectiveCamera>(
        50.0f, static_cast<float>(size.width()) / static_cast<float>(std::max(size.height(), 1)), 0.1f,
        100.0f);
    bench->camera->position = vec3(6.0f, 3.0f, 8.0f);
    bench->camera->lookAt(vec3(0.0f));
    // The controls work on this camera, so it must outlive them. BenchScene declares the camera
    // first and therefore destroys the controls before letting go of it.
    bench->controls = std::make_unique<engine::OrbitControls>(*bench->camera);
    bench->controls->target = vec3(0.0f);
    bench->controls->setViewportSize(size.width(), size.height());

    bench->scene->add(std::make_shared<engine::AmbientLight>(engine::Color::fromHex(0x334466), 2.5f));
    auto key = std::make_shared<engine::DirectionalLight>(engine::Color::fromHex(0xFFEEDD), 3.0f);
    key->position = vec3(5.0f, 8.0f, 3.0f);
    bench->scene->add(key);

    auto gridMaterial = std::make_shared<engine::LineMaterial>();
    gridMaterial->vertexColors = true;
    auto grid = std::make_shared<engine::Line>(
        engine::makeGridLines(10.0f, 20, engine::Color::fromHex(0x1A2A40), engine::Color::fromHex(0x0A1220)),
        gridMaterial, engine::Line::Mode::Segments);
    bench->scene->add(grid);
    return bench;
}

void addBenchModels(BenchScene& bench, const engine::ObjectPtr& extractorTemplate,
                    const engine::ObjectPtr& droneTemplate, const surface::DroneCalibration& calibration)
{
    if (!bench.scene) {
        return;
    }
    if (extractorTemplate) {
        for (const float z : {2.5f, -2.5f}) {
            engine::ObjectPtr copy = extractorTemplate->clone();
            copy->position = vec3(0.0f, 0.0f, z);
            copy->scale = vec3(0.5f);
            bench.scene->add(copy);
            bench.extractors.push_back(copy);
        }
        // One copy is enough to search, because both share the template's materials.
        bench.extractors.front()->traverse([&bench](engine::Object3D& node) {
            if (node.kind() != engine::ObjectKind::Mesh) {
                return;
            }
            for (const engine::MaterialPtr& material : static_cast<engine::Mesh&>(node).materials) {
                const auto* lit = dynamic_cast<const engine::StandardMaterial*>(material.get());
                // A material used by several meshes is listed once, so it counts once in
                // sharedLitLook. The list owns nothing; the extractor copies hold the materials.
                if (lit &&
                    std::find(bench.sharedLit.begin(), bench.sharedLit.end(), lit) == bench.sharedLit.end()) {
                    bench.sharedLit.push_back(lit);
                }
            }
        });
    }
    auto guideMaterial = std::make_shared<engine::LineMaterial>();
    guideMaterial->color = engine::Color::fromHex(0xFFD060);
    guideMaterial->transparent = true;
    guideMaterial->opacity = 0.6f;
    // The middle point equals benchDronePosition, and sample 16 of 32 falls exactly on it, so an
    // uncalibrated drone sits on the line.
    bench.guide = std::make_shared<engine::Line>(
        engine::makeLineStrip(centripetalCatmullRom(
            {vec3(0.0f, 0.6f, 2.5f), vec3(0.0f, 0.3f, 0.0f), vec3(0.0f, 0.6f, -2.5f)}, benchGuideSegments)),
        guideMaterial);
    bench.scene->add(bench.guide);
    if (droneTemplate) {
        bench.drone = droneTemplate->clone();
        bench.drone->position = benchDronePosition;
        bench.scene->add(bench.drone);
        applyBenchCalibration(bench.drone.get(), calibration);
    }
    // Set even when both templates are null, since the guide is new in any case.
    bench.dirty = true;
}

void resizeBench(BenchScene& bench, QSize size)
{
    // The drawing size may shrink to zero, while the controls below get at least 1 × 1.
    bench.draw.size = QSize(std::max(size.width(), 0), std::max(size.height(), 0));
    bench.dirty = true;
    if (bench.camera) {
        bench.camera->aspect =
            static_cast<float>(size.width()) / static_cast<float>(std::max(size.height(), 1));
    }
    if (bench.controls) {
        bench.controls->setViewportSize(std::max(size.width(), 1), std::max(size.height(), 1));
    }
}

void advanceBench(BenchScene& bench)
{
    // The controls must be updated on each frame, drawn or not: this call is what turns earlier
    // pointer input into a reason to redraw.
    if (bench.controls && bench.controls->update()) {
        bench.dirty = true;
    }
}

bool benchNeedsDraw(const BenchScene& bench)
{
    // An exact comparison is enough here: unchanged lamps give the same sum again, and the
    // smallest difference should lead to a redraw.
    return bench.dirty || sharedLitLook(bench) != bench.sharedLitDrawn;
}

void renderBench(BenchScene& bench, engine::Renderer& renderer)
{
    // Returning here leaves `dirty` set, so the bench still asks for its first drawing.
    if (!bench.scene || !bench.camera) {
        return;
    }
    // A full copy, because `settings` below is a reference into the renderer and each assignment
    // changes the renderer itself.
    const engine::RenderSettings kept = renderer.settings;
    engine::RenderSettings& settings = renderer.settings;
    settings.clearColor = engine::Color::fromHex(0x060A14);
    settings.clearAlpha = 1.0f;
    settings.exposure = 1.0f;
    settings.toneMapping = false;
    settings.shadows = false;
    settings.autoClear = true;
    settings.pixelRatio = bench.draw.pixelRatio;
    renderer.render(*bench.scene, *bench.camera);
    renderer.settings = kept;
    // Both marks are taken after the drawing and together describe what is now on screen;
    // benchNeedsDraw compares against them.
    bench.dirty = false;
    bench.sharedLitDrawn = sharedLitLook(bench);
}

void benchPointerPress(BenchScene& bench, engine::PointerButton button, QPointF pos)
{
    if (bench.controls) {
        bench.controls->pointerDown(button, static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
}

void benchPointerMove(BenchScene& bench, QPointF pos)
{
    if (bench.controls) {
        bench.controls->pointerMove(static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
}

void benchPointerRelease(BenchScene& bench, engine::PointerButton button, QPointF pos)
{
    if (bench.controls) {
        bench.controls->pointerUp(button, static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    }
}

void benchWheel(BenchScene& bench, double deltaY)
{
    if (bench.controls) {
        bench.controls->wheel(static_cast<float>(deltaY));
    }
}

} // namespace velmora::dronebench
