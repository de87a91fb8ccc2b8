#pragma once

#include "engine/color.h"
#include "engine/math.h"
#include "engine/object3d.h"
#include "planet_looks.h"
#include "protocol_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::surface {

struct ExtractorModelTuning;

// Sphere marker colour by facility type (white for any other type).
engine::Color facilityMarkerColor(const QString& facilityType);

// The marker size of a planet of radius `radius`: max(0.07, 0.09 · R).
float markerBaseRadius(float radius);

// Whether `facility` can stand on the map: an id and finite angles.
bool placeable(const Facility& facility);

// The facilities that get a marker, in list order: placeable ones, the first
// of each id only (a second marker under the same id would be orphaned).
QList<Facility> markedFacilities(const QList<Facility>& facilities);

// Turns `object` so that its local +Z lies along the unit vector `outward`,
// its local X along up × outward (a pole nudges `outward` along Z first).
void alignOutward(engine::Object3D& object, engine::vec3 outward);

// The extractor's own turns after the outward alignment: X, then Y, then Z
// of the tuning, about the object's local axes.
void applyTuningTurns(engine::Object3D& object, const ExtractorModelTuning& tuning);

// For each facility, the surface point of the other end of the first route
// (in list order) that touches it, when both ends are listed.
QHash<JsonId, engine::vec3> routePartnerPoints(const engine::vec3& centre, float radius,
                                               const QList<Facility>& facilities,
                                               const QList<SurfaceRoute>& routes);

// Turns `marker` about `outward` so that its projected +Z points at
// `partner`, plus `frontAngleDeg`; gives the turn made, in radians (0 when
// the partner stands straight above or below, or the marker faces outward).
float faceRoutePartner(engine::Object3D& marker, const engine::vec3& partner, const engine::vec3& outward,
                      double frontAngleDeg);

// A JSON id as a tag value: a number stays a number, a text a text.
engine::TagValue jsonIdTag(const JsonId& id);

// Tags `object` and its whole subtree with the facility's id and type.
void tagFacility(engine::Object3D& object, const Facility& facility);

// The facility id a tagged object carries, with its JSON type.
std::optional<JsonId> taggedFacilityId(const engine::Object3D& object);

// The sphere marker of a facility: radius a, 10 × 10 segments, unlit, the
// type's colour at opacity 0.92, at the surface point and turned outward.
engine::ObjectPtr buildSphereMarker(const world::PlanetObject& planet, const Facility& facility);

} // namespace velmora::surface
