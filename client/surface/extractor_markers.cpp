/*
 * Builds the scene object that shows an extractor on a planet, and animates its lamps and
 * lightning. buildExtractorMarker clones the extractor model, places and turns it by the
 * calibration, hangs halos on the lamps and adds a group of arcs. What the animation needs later
 * is collected in MarkerParts, whose lists LampAnimator goes through on each call. Arcs start out
 * invisible with all points in one place; they get a shape when the animator passes them to
 * reshapeLightningArc.
 */
#include "extractor_markers.h"

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "facility_markers.h"
#include "surface_coords.h"

#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <numbers>

namespace velmora::surface {

using engine::vec3;

namespace {

// Nine points make eight segments; the divisor 8.0 in reshapeLightningArc must change along with
// this.
constexpr int arcPoints = 9;
const engine::Color lampDim = engine::Color::fromHex(0x332200);
const engine::Color lampBright = engine::Color::fromHex(0xFFAA22);

// `value` when the engine's float holds it, else `fallback` (an unclamped
// stored offset of 1e39 must not put infinity into a transform).
float finiteOr(double value, double fallback)
{
    // The test follows the cast because 1e39 is finite as a double and becomes infinite only as a
    // float. NaN takes the fallback too.
    const auto f = static_cast<float>(value);
    return std::isfinite(f) ? f : static_cast<float>(fallback);
}

} // namespace

engine::TexturePtr haloTexture()
{
    // Painted on the first call and shared by every halo afterwards. It is white, so the tint is
    // left to the colour of each sprite's material.
    static const engine::TexturePtr texture = [] {
        QImage image(128, 128, QImage::Format_RGBA8888);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QRadialGradient glow(QPointF(64, 64), 64);
        // Stops are fractions of the 64-pixel radius: 0.4 lies 25.6 pixels out, at alpha 0.25. The
        // corners are beyond the radius and take the last stop, fully transparent.
        for (const auto& [at, alpha] :
             {std::pair{0.0, 1.0}, {0.15, 0.75}, {0.4, 0.25}, {0.75, 0.05}, {1.0, 0.0}}) {
            glow.setColorAt(at, QColor::fromRgbF(1.0f, 1.0f, 1.0f, static_cast<float>(alpha)));
        }
        painter.fillRect(image.rect(), glow);
        painter.end();
        auto made = std::make_shared<engine::Texture>();
        made->colorSpace = engine::ColorSpace::Srgb;
        made->setPixels(image.width(), image.height(), image.constBits(), engine::PixelLayout::Rgba8,
                        static_cast<int>(image.bytesPerLine()));
        return made;
    }();
    return texture;
}

std::optional<std::pair<vec3, float>> geometrySphere(const engine::Geometry& geometry)
{
    if (geometry.positions.empty()) {
        return std::nullopt;
    }
    engine::Box3 box;
    for (const vec3& p : geometry.positions) {
        box.expand(p);
    }
    // The centre is known only after a full pass, hence the second loop for the farthest point.
    // The sphere holds all points but need not be the smallest; a single point gives radius 0.
    const vec3 centre = box.center();
    float radius = 0.0f;
    for (const vec3& p : geometry.positions) {
        radius = std::max(radius, glm::distance(p, centre));
    }
    return std::pair{centre, radius};
}

std::shared_ptr<engine::Sprite> makeLampHalo(const engine::Mesh& lamp)
{
    // Each halo gets its own material because LampAnimator writes colour and opacity into it; only
    // the texture is shared.
    auto material = std::make_shared<engine::SpriteMaterial>();
    material->map = haloTexture();
    material->color = lampBright;
    material->blending = engine::Blending::Additive;
    material->transparent = true;
    material->opacity = 0.7f;
    material->depthWrite = false;
    auto halo = std::make_shared<engine::Sprite>(material);
    // Position and scale are in the lamp's own frame, since the caller adds the halo as its child.
    // A radius of 0.5 gives scale 2; a lamp without points gets scale 1.
    const auto sphere = lamp.geometry ? geometrySphere(*lamp.geometry) : std::nullopt;
    halo->position = sphere ? sphere->first : vec3(0.0f);
    halo->scale = vec3(sphere ? 4.0f * sphere->second : 1.0f);
    halo->setTag("isLampHalo", true);
    return halo;
}

std::vector<std::shared_ptr<engine::Line>> makeLightningArcs(float arcRadius)
{
    std::vector<std::shared_ptr<engine::Line>> arcs;
    for (int i = 0; i < 3; ++i) {
        auto material = std::make_shared<engine::LineMaterial>();
        material->color = engine::Color::fromHex(0x88FFFF);
        material->transparent = true;
        material->opacity = 0.0f;
        material->depthWrite = false;
        material->blending = engine::Blending::Additive;
        auto line = std::make_shared<engine::Line>(
            engine::makeLineStrip(std::vector<vec3>(arcPoints, vec3(0.0f))), material);
        line->renderOrder = 998;
        line->frustumCulled = false; // its points move every few frames
        line->setTag("arcRadius", static_cast<double>(arcRadius));
        arcs.push_back(std::move(line));
    }
    return arcs;
}

void reshapeLightningArc(engine::Line& line, const RandomSource& random)
{
    if (!line.geometry || line.geometry->positions.size() != arcPoints) {
        return;
    }
    const double rho = line.tagNumber("arcRadius", 0.5);
    const double azimuth = 2.0 * std::numbers::pi * random();
    // Elevation runs from 27 to 90 degrees, so arcs lean toward +Y, and length from 0.3 to 0.7 of
    // rho. With every draw at 0.5 the arc rises at 58.5 degrees and is half of rho long.
    const double elevation = (0.3 + 0.7 * random()) * std::numbers::pi / 2.0;
    const double length = rho * (0.3 + 0.4 * random());
    const vec3 end(static_cast<float>(std::cos(azimuth) * std::cos(elevation) * length),
                   static_cast<float>(std::sin(elevation) * length),
                   static_cast<float>(std::sin(azimuth) * std::cos(elevation) * length));
    std::vector<vec3>& points = line.geometry->positions;
    for (int j = 0; j < arcPoints; ++j) {
        const double t = j / 8.0;
        vec3 point = end * static_cast<float>(t);
        if (j > 0 && j < arcPoints - 1) {
            // The sine peaks halfway, where each axis moves by at most 0.09 rho, and fades toward
            // the ends. The first and last points get no jitter, so the arc stays attached to its
            // origin.
            const double jitter = 0.18 * rho * std::sin(t * std::numbers::pi);
            // Draw order fixed (x, y, z) so that a seeded source gives one shape.
            const double jx = (random() - 0.5) * jitter;
            const double jy = (random() - 0.5) * jitter;
            const double jz = (random() - 0.5) * jitter;
            point += vec3(static_cast<float>(jx), static_cast<float>(jy), static_cast<float>(jz));
        }
        points[static_cast<std::size_t>(j)] = point;
    }
    line.geometry->markChanged();
}

engine::ObjectPtr buildExtractorMarker(const world::PlanetObject& planet, const Facility& facility,
                                       const engine::Object3D& extractor,
                                       const CalibrationRecords& calibration,
                                       const std::optional<vec3>& partner, MarkerParts& parts)
{
    const ExtractorModelTuning& tuning = calibration.extractor;
    const ExtractorModelTuning defaults;
    const vec3 base = surfacePoint(planet.worldPos, planet.radius, facility.phi.value_or(0.0),
                                   facility.theta.value_or(0.0));
    const vec3 outward = glm::normalize(base - planet.worldPos);
    const float a = markerBaseRadius(planet.radius);

    engine::ObjectPtr marker = extractor.clone();
    marker->scale = vec3(a * finiteOr(tuning.scaleMul, defaults.scaleMul));
    marker->position =
        base + outward * (planet.radius * finiteOr(tuning.surfaceOffset, defaults.surfaceOffset));
    // The order matters: the model is aligned with the outward direction, then turned by the
    // tuning, and last turned toward the partner, each step building on the one before.
    alignOutward(*marker, outward);
    ExtractorModelTuning turns = tuning;
    turns.rotXDeg = finiteOr(tuning.rotXDeg, defaults.rotXDeg);
    turns.rotYDeg = finiteOr(tuning.rotYDeg, defaults.rotYDeg);
    turns.rotZDeg = finiteOr(tuning.rotZDeg, defaults.rotZDeg);
    applyTuningTurns(*marker, turns);
    float faceTurn = 0.0f;
    if (partner) {
        faceTurn = faceRoutePartner(
            *marker, *partner, outward,
            facilityFrontAngle(calibration.frontAngles, facility.facilityType.value_or(QString())));
    }
    // `base` is the surface point before the offset is applied, and faceTurn stays 0 without a
    // partner.
    parts.gizmoContext = ExtractorGizmoContext{base, outward, planet.radius, a, faceTurn};

    // Own platform materials (tinted grey per building), lamps collected with their halos.
    for (const engine::ObjectPtr& piece : marker->children()) {
        const std::string part = piece->tagString("extractorPart");
        if (part == "lampes" && !parts.lampesGroup) {
            parts.lampesGroup = piece;
        }
        piece->traverse([&](engine::Object3D& node) {
            if (node.kind() != engine::ObjectKind::Mesh) {
                return;
            }
            auto& mesh = static_cast<engine::Mesh&>(node);
            if (part == "plateforme") {
                for (engine::MaterialPtr& material : mesh.materials) {
                    if (material) {
                        // The clone replaces the slot in this mesh, so the grey does not reach a
                        // material that other markers may share.
                        material = material->clone();
                        material->color = engine::Color::fromHex(0x8C8C8C);
                    }
                }
            } else if (part == "lampes") {
                parts.lampMeshes.push_back(std::static_pointer_cast<engine::Mesh>(mesh.shared_from_this()));
            }
        });
    }
    // Halos are added only after the traversal, so that the tree does not grow while it is walked.
    for (const auto& lamp : parts.lampMeshes) {
        auto halo = makeLampHalo(*lamp);
        lamp->add(halo);
        parts.lampHalos.push_back(std::move(halo));
    }

    // Arcs sized after the first lamp, at the antenna tip of the pieces' authored frame.
    float rho = 0.3f;
    // A lamp radius of 0.2 gives 0.3, the same as the fallback for a marker without usable lamps.
    if (!parts.lampMeshes.empty() && parts.lampMeshes.front()->geometry) {
        if (const auto sphere = geometrySphere(*parts.lampMeshes.front()->geometry)) {
            rho = 1.5f * sphere->second;
        }
    }
    const AntennaOffset defaultsTip;
    const vec3 tip(finiteOr(calibration.antenna.x, defaultsTip.x),
                   finiteOr(calibration.antenna.y, defaultsTip.y),
                   finiteOr(calibration.antenna.z, defaultsTip.z));
    auto lightning = std::make_shared<engine::Group>();
    lightning->setTag("isLightningGroup", true);
    // The group becomes a child of the marker, so this position is in model units and follows the
    // marker's scale and turns.
    lightning->position = (parts.lampesGroup ? parts.lampesGroup->position : vec3(0.0f)) + tip;
    for (auto& arc : makeLightningArcs(rho)) {
        lightning->add(arc);
        parts.lightningArcs.push_back(std::move(arc));
    }
    marker->add(lightning);
    parts.lightningGroup = lightning;

    tagFacility(*marker, facility);
    return marker;
}

LampAnimator::LampAnimator(RandomSource random) : m_random(std::move(random))
{
    // An empty source is replaced by Qt's global generator. A given one should also yield values
    // from 0 up to 1, as the arc formulas assume.
    if (!m_random) {
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
    }
}

void LampAnimator::animateExtractorLamps(double elapsed, SurfaceObjects& objects)
{
    // k swings between 0 and 1 with a period of about 2.24 s. At elapsed 0 it is 0.5, giving an
    // emissive intensity of 1.25 and a halo opacity of 0.575.
    const double k = (std::sin(2.8 * elapsed) + 1.0) / 2.0;
    const auto mix = [k](float from, float to) { return static_cast<float>(from + (to - from) * k); };
    const engine::Color lamp(mix(lampDim.r, lampBright.r), mix(lampDim.g, lampBright.g),
                             mix(lampDim.b, lampBright.b));
    const double nowMs = elapsed * 1000.0;
    // A clock that went back (a new game screen restarts it) ticks at once.
    const bool tick = nowMs - m_lastTickMs > 55.0 || nowMs < m_lastTickMs;
    // One decision serves all markers. At a steady 60 frames a second the arcs change on every
    // fourth frame, 66.7 ms apart, as three frames take only 50 ms.
    if (tick) {
        m_lastTickMs = nowMs;
    }
    for (MarkerParts& parts : objects.markerParts) {
        for (const auto& mesh : parts.lampMeshes) {
            for (const engine::MaterialPtr& material : mesh->materials) {
                if (material && material->kind() == engine::MaterialKind::Standard) {
                    auto& standard = static_cast<engine::StandardMaterial&>(*material);
                    standard.emissive = lamp;
                    standard.emissiveIntensity = static_cast<float>(2.5 * k);
                }
            }
        }
        for (const auto& halo : parts.lampHalos) {
            if (halo->material) {
                halo->material->color = lamp;
                halo->material->opacity = static_cast<float>(0.25 + 0.65 * k);
            }
        }
        // Between ticks the arcs keep their last shape and opacity, while lamps and halos change
        // on every call.
        if (!tick) {
            continue;
        }
        for (const auto& arc : parts.lightningArcs) {
            // About three arcs in four are shown at a tick, with an opacity from 0.15 to 0.5; the
            // rest are hidden and keep their old points.
            if (m_random() < 0.75) {
                reshapeLightningArc(*arc, m_random);
                arc->material->opacity = static_cast<float>(0.15 + 0.35 * m_random());
            } else {
                arc->material->opacity = 0.0f;
            }
        }
    }
}

} // namespace velmora::surface
