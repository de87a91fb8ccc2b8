#pragma once

// Turning what the transform gizmo did to an object back into the calibration
// record that object is built from, so that the next rebuild (or, for a drone,
// the next frame of its motion) shows the object where it was dragged to.

#include "calibration.h"
#include "engine/object3d.h"
#include "surface_objects.h"

#include <glm/gtc/quaternion.hpp>

namespace velmora::admin {

enum class GizmoMode { Translate, Rotate, Scale };

// Euler angles in degrees.
struct Angles
{
    double x = 0;
    double y = 0;
    double z = 0;
};

// The rotation Rx(x) · Ry(y) · Rz(z) about the object's own axes, and back;
// with the middle angle at ±90° the last angle reads 0.
glm::dquat composeXYZ(const Angles& degrees);
Angles decomposeXYZ(const glm::dquat& rotation);

// The inverse of the drone calibration's turn (surface::droneCalibrationTurn):
// its roll, X and Y angles from a rotation, each in −180…180; with the X angle
// at ±90° the Y angle reads 0.
void setDroneCalibrationTurn(surface::DroneCalibration& calibration, const glm::dquat& turn);

// The pose of a drone and the calibration it had when a drag began: the turn
// on top of the path frame is read against them, so the frozen heading never
// enters the record.
struct DroneDragStart
{
    glm::dquat pose{1, 0, 0, 0};
    surface::DroneCalibration calibration;
};

// The drone calibration after a gizmo change of `drone` in `mode`: scales
// (÷ `baseScale`, kept in 0.05…8) in scale mode, angles in rotate mode; a move
// changes nothing (the offsets stay as they are). Non-finite values are not
// written.
surface::DroneCalibration droneWriteBack(const surface::DroneCalibration& current, GizmoMode mode,
                                         const engine::Object3D& drone, double baseScale,
                                         const DroneDragStart& start);

// The extractor tuning after a gizmo change of a building's marker in `mode`:
// the height in translate mode, the angles in rotate mode (read against the
// outward frame turned by the marker's turn toward its route partner), the
// size in scale mode; normalised (clamped) like every tuning write.
surface::ExtractorModelTuning extractorWriteBack(const surface::ExtractorModelTuning& current, GizmoMode mode,
                                                 const engine::Object3D& marker,
                                                 const surface::ExtractorGizmoContext& context);

// The antenna tip after a move of the lightning group: its position less the
// lamps piece's (or the origin when there is none). Non-finite coordinates
// keep their current value.
surface::AntennaOffset antennaWriteBack(const surface::AntennaOffset& current,
                                        const engine::Object3D& lightningGroup,
                                        const engine::Object3D* lampesGroup);

} // namespace velmora::admin
