/*
 * Turns facilities, given as angles on a planet, into oriented and tagged scene markers. Sphere
 * markers are built whole here, while alignment, tuning and route facing act on an object handed
 * in. Those three have an order: alignOutward overwrites the rotation, applyTuningTurns adds to
 * it, and faceRoutePartner turns the result about the outward axis, reading the position set
 * before. The tags written over a marker's subtree let taggedFacilityId get the facility's id back
 * from a node.
 */
#include "facility_markers.h"

#include "calibration.h"
#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/nodes.h"
#include "surface_coords.h"

#include <QSet>
#include <cmath>
#include <numbers>

namespace velmora::surface {

using engine::vec3;

engine::Color facilityMarkerColor(const QString& facilityType)
{
    if (facilityType == u"mining_building") {
        return engine::Color::fromHex(0xFBBF24);
    }
    if (facilityType == u"warehouse") {
        return engine::Color::fromHex(0x22D3EE);
    }
    return engine::Color::fromHex(0xFFFFFF);
}

float markerBaseRadius(float radius)
{
    // The floor keeps markers on small planets visible: radius 0.5 would give 0.045 and gets 0.07,
    // while radius 2 gives 0.18.
    return std::max(0.07f, 0.09f * radius);
}

bool placeable(const Facility& facility)
{
    // The presence checks come first because the finite checks dereference the optionals.
    return facility.id && facility.phi && facility.theta && std::isfinite(*facility.phi) &&
           std::isfinite(*facility.theta);
}

QList<Facility> markedFacilities(const QList<Facility>& facilities)
{
    QList<Facility> marked;
    QSet<JsonId> seen;
    for (const Facility& facility : facilities) {
        // placeable must run first, since the id is dereferenced right after it. An entry that
        // fails it does not reserve its id, so a later placeable entry with the same id still gets
        // the marker.
        if (!placeable(facility) || seen.contains(*facility.id)) {
            continue;
        }
        seen.insert(*facility.id);
        marked.append(facility);
    }
    return marked;
}

void alignOutward(engine::Object3D& object, vec3 outward)
{
    const vec3 up(0.0f, 1.0f, 0.0f);
    // At a pole up × outward vanishes: a nudge along Z gives the basis a side
    // (only the basis; the caller keeps the true outward for everything else).
    if (glm::length(glm::cross(up, outward)) < 1e-6f) {
        outward = glm::normalize(outward + vec3(0.0f, 0.0f, 0.0001f));
    }
    const vec3 z = outward;
    vec3 x = glm::cross(up, z);
    if (glm::dot(x, x) < 1e-12f) {
        x = vec3(1.0f, 0.0f, 0.0f); // still parallel after the nudge (a tiny float step): any side will do
    }
    x = glm::normalize(x);
    // With unit z and x at right angles, y comes out as a unit vector and the basis is
    // right-handed, as quat_cast needs. For outward (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0),
    // so the object stays unturned.
    const vec3 y = glm::cross(z, x);
    object.quaternion = glm::quat_cast(engine::mat3(x, y, z));
}

void applyTuningTurns(engine::Object3D& object, const ExtractorModelTuning& tuning)
{
    constexpr float degree = std::numbers::pi_v<float> / 180.0f;
    // The order matters: a turn about one local axis moves the other two, so swapping these lines
    // changes the final pose for the same tuning.
    object.rotateOnAxis(vec3(1.0f, 0.0f, 0.0f), static_cast<float>(tuning.rotXDeg) * degree);
    object.rotateOnAxis(vec3(0.0f, 1.0f, 0.0f), static_cast<float>(tuning.rotYDeg) * degree);
    object.rotateOnAxis(vec3(0.0f, 0.0f, 1.0f), static_cast<float>(tuning.rotZDeg) * degree);
}

QHash<JsonId, vec3> routePartnerPoints(const vec3& centre, float radius, const QList<Facility>& facilities,
                                       const QList<SurfaceRoute>& routes)
{
    // Holds pointers into `facilities`, which must stay unchanged while the map is in use. The
    // first placeable entry of an id wins, as in markedFacilities, so partners match the
    // facilities that get markers.
    QHash<JsonId, const Facility*> byId;
    for (const Facility& facility : facilities) {
        if (placeable(facility) && !byId.contains(*facility.id)) {
            byId.insert(*facility.id, &facility);
        }
    }
    QHash<JsonId, vec3> partners;
    for (const SurfaceRoute& route : routes) {
        if (!route.fromFacilityId || !route.toFacilityId) {
            continue;
        }
        const Facility* from = byId.value(*route.fromFacilityId);
        const Facility* to = byId.value(*route.toFacilityId);
        if (!from || !to) {
            continue;
        }
        // The first route wins for each end separately. With routes A–B and then A–C, A faces B, B
        // faces A, and C still gets A as its partner.
        if (!partners.contains(*from->id)) {
            partners.insert(*from->id, surfacePoint(centre, radius, *to->phi, *to->theta));
        }
        if (!partners.contains(*to->id)) {
            partners.insert(*to->id, surfacePoint(centre, radius, *from->phi, *from->theta));
        }
    }
    return partners;
}

float faceRoutePartner(engine::Object3D& marker, const vec3& partner, const vec3& outward,
                       double frontAngleDeg)
{
    vec3 v = partner - marker.position;
    // Removing the part along `outward` leaves the direction within the ground plane, the one part
    // a turn about `outward` can match.
    v -= outward * glm::dot(v, outward);
    if (glm::dot(v, v) < 1e-8f) {
        return 0.0f;
    }
    v = glm::normalize(v);
    vec3 w = marker.quaternion * vec3(0.0f, 0.0f, 1.0f);
    w -= outward * glm::dot(w, outward);
    // Straight after alignOutward, +Z lies along `outward` and nothing is left of it here, so the
    // marker must have been tilted by its tuning first. This exit skips the front angle too.
    if (glm::dot(w, w) < 1e-8f) {
        return 0.0f;
    }
    w = glm::normalize(w);
    // The signed angle from w to v about `outward`. With outward +Y, w +Z and v +X it is +90°, and
    // a front angle of 90° makes the whole turn 180°.
    const float s = std::atan2(glm::dot(outward, glm::cross(w, v)), glm::dot(w, v));
    const float f = static_cast<float>(frontAngleDeg * std::numbers::pi / 180.0);
    marker.rotateOnWorldAxis(outward, s + f);
    return s + f;
}

engine::TagValue jsonIdTag(const JsonId& id)
{
    if (id.isNumber()) {
        return id.toJson().toDouble();
    }
    return id.toText().toStdString();
}

void tagFacility(engine::Object3D& object, const Facility& facility)
{
    // Without an id the facilityId tag is left unset, so taggedFacilityId finds none. The type tag
    // is written regardless, as an empty text when the type is missing.
    const std::optional<engine::TagValue> id =
        facility.id ? std::optional(jsonIdTag(*facility.id)) : std::nullopt;
    const std::string type = facility.facilityType.value_or(QString()).toStdString();
    object.traverse([&](engine::Object3D& node) {
        if (id) {
            node.setTag("facilityId", *id);
        }
        node.setTag("facilityType", type);
    });
}

std::optional<JsonId> taggedFacilityId(const engine::Object3D& object)
{
    const auto it = object.tags.find("facilityId");
    if (it == object.tags.end()) {
        return std::nullopt;
    }
    // The two alternatives mirror jsonIdTag, so number 7 and text "7" come back as different ids.
    if (const double* number = std::get_if<double>(&it->second)) {
        return JsonId::fromNumber(*number);
    }
    if (const std::string* text = std::get_if<std::string>(&it->second)) {
        return JsonId::fromText(QString::fromStdString(*text));
    }
    return std::nullopt;
}

engine::ObjectPtr buildSphereMarker(const world::PlanetObject& planet, const Facility& facility)
{
    const vec3 base = surfacePoint(planet.worldPos, planet.radius, facility.phi.value_or(0.0),
                                   facility.theta.value_or(0.0));
    // Derived from the placed point rather than from the angles again, so the direction agrees
    // with surfacePoint. The point must differ from the planet's centre, or there is no direction
    // to normalise.
    const vec3 outward = glm::normalize(base - planet.worldPos);
    auto material = std::make_shared<engine::BasicMaterial>();
    material->color = facilityMarkerColor(facility.facilityType.value_or(QString()));
    material->transparent = true;
    material->opacity = 0.92f;
    auto sphere =
        std::make_shared<engine::Mesh>(engine::makeSphere(markerBaseRadius(planet.radius), 10, 10), material);
    sphere->position = base;
    alignOutward(*sphere, outward);
    return sphere;
}

} // namespace velmora::surface
