#include "gizmo_writeback.h"

#include "facility_markers.h"
#include "transport_routes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::admin {

namespace {

constexpr double degree = std::numbers::pi / 180.0;

const glm::dvec3 xAxis(1.0, 0.0, 0.0);
const glm::dvec3 yAxis(0.0, 1.0, 0.0);
const glm::dvec3 zAxis(0.0, 0.0, 1.0);

// Element at `row`, `column` (glm stores columns).
double at(const glm::dmat3& m, int row, int column)
{
    return m[column][row];
}

double clampedAsin(double v)
{
    return std::asin(std::clamp(v, -1.0, 1.0));
}

// Below this cosine of the middle angle the first and last axes coincide.
constexpr double gimbalCos = 1e-9;

bool finite(const glm::dquat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Keeps an angle in −180…180 (a decomposition gives that range already; this
// guards the 180° edge against rounding).
double wrapDegrees(double value)
{
    return std::clamp(value, -180.0, 180.0);
}

} // namespace

glm::dquat composeXYZ(const Angles& d)
{
    return glm::angleAxis(d.x * degree, xAxis) * glm::angleAxis(d.y * degree, yAxis) *
           glm::angleAxis(d.z * degree, zAxis);
}

Angles decomposeXYZ(const glm::dquat& rotation)
{
    const glm::dmat3 m = glm::mat3_cast(glm::normalize(rotation));
    // M = Rx(a) Ry(b) Rz(c): M02 = sin b, M12 = −sin a cos b, M22 = cos a cos b,
    // M01 = −cos b sin c, M00 = cos b cos c.
    const double b = clampedAsin(at(m, 0, 2));
    double a = 0;
    double c = 0;
    if (std::cos(b) > gimbalCos) {
        a = std::atan2(-at(m, 1, 2), at(m, 2, 2));
        c = std::atan2(-at(m, 0, 1), at(m, 0, 0));
    } else {
        // M = Rx(a) Ry(±90°): M21 = sin a, M11 = cos a.
        a = std::atan2(at(m, 2, 1), at(m, 1, 1));
    }
    return {wrapDegrees(a / degree), wrapDegrees(b / degree), wrapDegrees(c / degree)};
}

void setDroneCalibrationTurn(surface::DroneCalibration& c, const glm::dquat& turn)
{
    if (!finite(turn)) {
        return;
    }
    const glm::dmat3 m = glm::mat3_cast(glm::normalize(turn));
    // M = Rz(g) Rx(a) Ry(b): M21 = sin a, M01 = −sin g cos a, M11 = cos g cos a,
    // M20 = −cos a sin b, M22 = cos a cos b.
    const double a = clampedAsin(at(m, 2, 1));
    double g = 0;
    double b = 0;
    if (std::cos(a) > gimbalCos) {
        g = std::atan2(-at(m, 0, 1), at(m, 1, 1));
        b = std::atan2(-at(m, 2, 0), at(m, 2, 2));
    } else {
        // M = Rz(g) Rx(±90°): M10 = sin g, M00 = cos g.
        g = std::atan2(at(m, 1, 0), at(m, 0, 0));
    }
    c.rotZDeg = wrapDegrees(-g / degree);
    c.rotXDeg = wrapDegrees(a / degree);
    c.rotYDeg = wrapDegrees(b / degree);
}

surface::DroneCalibration droneWriteBack(const surface::DroneCalibration& current, GizmoMode mode,
                                         const engine::Object3D& drone, double baseScale,
                                         const DroneDragStart& start)
{
    surface::DroneCalibration next = current;
    switch (mode) {
    case GizmoMode::Translate:
        break;
    case GizmoMode::Scale: {
        if (!(baseScale > 0) || !std::isfinite(baseScale)) {
            break;
        }
        const auto scaled = [&](double value, double& field) {
            const double factor = value / baseScale;
            if (std::isfinite(factor)) {
                field = std::clamp(factor, 0.05, 8.0);
            }
        };
        scaled(drone.scale.x, next.scaleX);
        scaled(drone.scale.y, next.scaleY);
        scaled(drone.scale.z, next.scaleZ);
        break;
    }
    case GizmoMode::Rotate: {
        // The pose is frame · turn; the drag changed it by Q0⁻¹ · Q in the
        // drone's own axes, which the turn takes over.
        const glm::dquat pose(drone.quaternion);
        const glm::dquat turn =
            surface::droneCalibrationTurn(start.calibration) * (glm::inverse(start.pose) * pose);
        setDroneCalibrationTurn(next, turn);
        break;
    }
    }
    return next;
}

surface::ExtractorModelTuning extractorWriteBack(const surface::ExtractorModelTuning& current, GizmoMode mode,
                                                 const engine::Object3D& marker,
                                                 const surface::ExtractorGizmoContext& context)
{
    QJsonObject merged = surface::toJson(current);
    switch (mode) {
    case GizmoMode::Translate: {
        if (context.planetRadius > 0) {
            const double offset =
                static_cast<double>(glm::dot(marker.position - context.basePos, context.outward)) /
                context.planetRadius;
            if (std::isfinite(offset)) {
                merged.insert(QStringLiteral("surfaceOffset"), offset);
            }
        }
        break;
    }
    case GizmoMode::Scale: {
        if (context.markerBaseRadius > 0) {
            const double scale = static_cast<double>(marker.scale.x) / context.markerBaseRadius;
            if (std::isfinite(scale)) {
                merged.insert(QStringLiteral("scaleMul"), scale);
            }
        }
        break;
    }
    case GizmoMode::Rotate: {
        engine::Group frame;
        surface::alignOutward(frame, context.outward);
        const glm::dquat facing = glm::angleAxis(static_cast<double>(context.faceTurn), glm::dvec3(context.outward)) *
                                  glm::dquat(frame.quaternion);
        const glm::dquat own = glm::inverse(facing) * glm::dquat(marker.quaternion);
        if (finite(own)) {
            const Angles angles = decomposeXYZ(own);
            merged.insert(QStringLiteral("rotXDeg"), angles.x);
            merged.insert(QStringLiteral("rotYDeg"), angles.y);
            merged.insert(QStringLiteral("rotZDeg"), angles.z);
        }
        break;
    }
    }
    return surface::normalizeExtractorTuning(merged);
}

surface::AntennaOffset antennaWriteBack(const surface::AntennaOffset& current,
                                        const engine::Object3D& lightningGroup,
                                        const engine::Object3D* lampesGroup)
{
    const engine::vec3 reference = lampesGroup ? lampesGroup->position : engine::vec3(0.0f);
    const engine::vec3 offset = lightningGroup.position - reference;
    surface::AntennaOffset next = current;
    const auto written = [](float value, double& field) {
        if (std::isfinite(value)) {
            field = value;
        }
    };
    written(offset.x, next.x);
    written(offset.y, next.y);
    written(offset.z, next.z);
    return next;
}

} // namespace velmora::admin
