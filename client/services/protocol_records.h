#pragma once

#include "json_read.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

// Records of the game server's REST and realtime protocol, read defensively: every scalar
// field is optional (absent or wrong-typed on the wire reads as absent), list fields read
// as empty when absent, and list entries that are not objects are skipped.
namespace velmora {

using json::JsonId;

// One stock line: how much of a resource.
struct InventoryLine
{
    std::optional<QString> resourceType;
    std::optional<double> amount;
};

// The player's company as shown in the HUD.
struct Company
{
    std::optional<QString> name;
    std::optional<double> credits;
};

// Answer of the economy state request.
struct EconomyState
{
    std::optional<bool> needsSetup;
    std::optional<Company> company;
    std::optional<QList<InventoryLine>> inventory; // absent is told apart from empty
};

// A resource deposit of a planet.
struct PlanetResource
{
    std::optional<QString> resourceType;
    std::optional<double> richness;
};

// One planet of a star system.
struct PlanetRecord
{
    std::optional<JsonId> id;
    std::optional<QString> name;
    std::optional<double> angle;
    std::optional<QString> biome;
    std::optional<QString> size;
    QList<PlanetResource> resources;
};

// One orbit of a star system with its planets.
struct OrbitRing
{
    std::optional<double> radius;
    QList<PlanetRecord> planets;
};

// A star system as the map draws it.
struct StarSystem
{
    std::optional<JsonId> id;
    std::optional<qint64> seed;
    std::optional<quint32> starColor; // 0xRRGGBB, from a number or a "#RRGGBB" text
    QList<OrbitRing> rings;
};

// A building on a planet's surface.
struct Facility
{
    std::optional<JsonId> id;
    std::optional<QString> facilityType;
    std::optional<double> phi;
    std::optional<double> theta;
    std::optional<qint64> level;
};

// A drone route between two facilities of one planet.
struct SurfaceRoute
{
    std::optional<JsonId> id;
    std::optional<JsonId> fromFacilityId;
    std::optional<JsonId> toFacilityId;
};

// Whether one facility produced during the last tick.
struct FacilityActivity
{
    std::optional<JsonId> facilityId;
    std::optional<bool> active;
};

// Production figures of a planet.
struct PlanetStats
{
    QHash<QString, double> perTick;
    // The keys of perTick in the order the server wrote them (empty when the
    // answer's text was not at hand).
    QStringList perTickOrder;
    QList<FacilityActivity> facilities;
    std::optional<double> credits;
};

// The star system's market station.
struct GalacticMarket
{
    std::optional<JsonId> id;
    std::optional<double> orbitAngle;
    QHash<QString, double> basePrices;
    // The keys of basePrices in the order the server wrote them (empty when
    // the answer's text was not at hand).
    QStringList basePricesOrder;
};

// A cargo ship route from a warehouse to the market.
struct ShipRoute
{
    std::optional<JsonId> id;
    std::optional<JsonId> fromWarehouseId;
    std::optional<double> percentToSend;
};

// One module placed inside a facility.
struct InteriorModule
{
    std::optional<JsonId> id;
    std::optional<QString> moduleType;
    std::optional<qint64> x;
    std::optional<qint64> z;
    std::optional<qint64> level;
    std::optional<QString> direction;
};

// Realtime: a member of the player's empire came online or went offline.
struct MemberPresence
{
    std::optional<JsonId> playerId;
    std::optional<bool> online;
};

// Realtime: where a member of the player's empire is.
struct PlayerActivity
{
    std::optional<JsonId> playerId;
    std::optional<QString> activity;
    std::optional<QString> planetName;
};

// Realtime: the surface of a planet changed (all planets when no id is given).
struct SurfaceUpdate
{
    std::optional<JsonId> planetId;
};

// A member in the answer to a state request.
struct EmpireMember
{
    std::optional<JsonId> playerId;
    std::optional<QString> username;
    std::optional<bool> online;
    std::optional<QString> role;
};

// The `result` of an administrator's player reset: who, the balance after it, and how many
// rows of each kind were deleted (kind → count, only numeric counts).
struct AdminResetResult
{
    std::optional<QString> username;
    std::optional<double> creditsAfterReset;
    std::optional<bool> wipedActionLog;
    QHash<QString, double> deleted;
};

// Readers, one per record.
InventoryLine readInventoryLine(const QJsonObject& object);
QList<InventoryLine> readInventory(const QJsonArray& array);
EconomyState readEconomyState(const QJsonObject& object);
PlanetRecord readPlanetRecord(const QJsonObject& object);
StarSystem readStarSystem(const QJsonObject& object);
Facility readFacility(const QJsonObject& object);
SurfaceRoute readSurfaceRoute(const QJsonObject& object);
// `text`, when given, is the answer as received: it keeps perTick's order.
PlanetStats readPlanetStats(const QJsonObject& object, const QByteArray& text = {});
// `keyOrder` lists basePrices's keys as the answer wrote them.
GalacticMarket readGalacticMarket(const QJsonObject& object, const QStringList& keyOrder = {});
ShipRoute readShipRoute(const QJsonObject& object);
InteriorModule readInteriorModule(const QJsonObject& object);
MemberPresence readMemberPresence(const QJsonValue& payload);
PlayerActivity readPlayerActivity(const QJsonValue& payload);
SurfaceUpdate readSurfaceUpdate(const QJsonValue& payload);
QList<EmpireMember> readEmpireMembers(const QJsonValue& payload);
AdminResetResult readAdminResetResult(const QJsonValue& answer);

// Reads a colour given as a 24-bit number or a "#RRGGBB" text.
std::optional<quint32> readRgb(const QJsonValue& value);

// A module as the interior save request sends it: without its id.
QJsonObject interiorModuleToJson(const InteriorModule& module);

} // namespace velmora
