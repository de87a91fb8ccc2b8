/*
 * Turns the server's JSON into plain records, and an interior module back into JSON. Each reader
 * picks its fields through the typed json helpers, so one bad field leaves only that field absent
 * while the rest of the record survives. Nested lists go through readObjectList with a reader per
 * entry, as from system to ring to planet to resource. Where the order of keys matters it has to
 * come from the answer's raw text, because a parsed QJsonObject no longer has it. The functions
 * share no state and can be called in any order.
 */
#include "protocol_records.h"

#include <algorithm>

namespace velmora {

using namespace json;

InventoryLine readInventoryLine(const QJsonObject& object)
{
    return {readString(object, u"resourceType"), readNumber(object, u"amount")};
}

QList<InventoryLine> readInventory(const QJsonArray& array)
{
    return readObjectList<InventoryLine>(array, readInventoryLine);
}

EconomyState readEconomyState(const QJsonObject& object)
{
    EconomyState state;
    state.needsSetup = readBool(object, u"needsSetup");
    // An empty company object still yields a Company with both fields absent; a null or missing
    // one leaves `company` itself absent.
    if (const auto company = readObject(object, u"company")) {
        state.company = Company{readString(*company, u"name"), readNumber(*company, u"credits")};
    }
    // "inventory": [] gives a present, empty list, while a missing key leaves nullopt. Using
    // value_or here would erase that difference.
    if (const auto inventory = readArray(object, u"inventory")) {
        state.inventory = readInventory(*inventory);
    }
    return state;
}

PlanetRecord readPlanetRecord(const QJsonObject& object)
{
    PlanetRecord planet;
    planet.id = readId(object, u"id");
    planet.name = readString(object, u"name");
    planet.angle = readNumber(object, u"angle");
    planet.biome = readString(object, u"biome");
    planet.size = readString(object, u"size");
    // A missing or wrong-typed array becomes an empty one, so callers can loop over the resources
    // without a check.
    planet.resources = readObjectList<PlanetResource>(
        readArray(object, u"resources").value_or(QJsonArray()), [](const QJsonObject& entry) {
            return PlanetResource{readString(entry, u"resourceType"), readNumber(entry, u"richness")};
        });
    return planet;
}

// Accepts two notations for the same colour: 16746496 and "#FF8800" both give 0xFF8800. Anything
// else, including the short form "#f80", gives nothing.
std::optional<quint32> readRgb(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range test must come before the casts, since converting an out-of-range double to
        // quint32 is undefined. The comparison then rejects fractions: 12.5 is cut to 12 and no
        // longer matches.
        if (number >= 0 && number <= 0xFFFFFF &&
            number == static_cast<double>(static_cast<quint32>(number))) {
            return static_cast<quint32>(number);
        }
        return std::nullopt;
    }
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        // Checks every character because toUInt alone could accept a leading sign, as in
        // "#+12345". isDigit also takes digits of other scripts, so the conversion's `ok` still
        // has the last word.
        const auto isHex = [](QChar c) {
            return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
        };
        if (text.size() == 7 && text.startsWith(u'#') && std::all_of(text.begin() + 1, text.end(), isHex)) {
            bool ok = false;
            const uint rgb = text.mid(1).toUInt(&ok, 16);
            if (ok) {
                return rgb;
            }
        }
    }
    return std::nullopt;
}

StarSystem readStarSystem(const QJsonObject& object)
{
    StarSystem system;
    system.id = readId(object, u"id");
    system.seed = readInteger(object, u"seed");
    // A missing key gives an undefined value, which readRgb treats like any other wrong type.
    system.starColor = readRgb(object.value(u"starColor"));
    // A ring without a usable radius or planets is still kept, so the positions in `rings` follow
    // the object entries the server sent.
    system.rings = readObjectList<OrbitRing>(
        readArray(object, u"rings").value_or(QJsonArray()), [](const QJsonObject& entry) {
            OrbitRing ring;
            ring.radius = readNumber(entry, u"radius");
            ring.planets = readObjectList<PlanetRecord>(readArray(entry, u"planets").value_or(QJsonArray()),
                                                        readPlanetRecord);
            return ring;
        });
    return system;
}

// The values are matched to the struct by position. phi and theta have the same type, so swapping
// them here or in the struct would still compile.
Facility readFacility(const QJsonObject& object)
{
    return {readId(object, u"id"), readString(object, u"facilityType"), readNumber(object, u"phi"),
            readNumber(object, u"theta"), readInteger(object, u"level")};
}

// All three fields are ids, so only their order tells the start of the route from its end.
SurfaceRoute readSurfaceRoute(const QJsonObject& object)
{
    return {readId(object, u"id"), readId(object, u"fromFacilityId"), readId(object, u"toFacilityId")};
}

PlanetStats readPlanetStats(const QJsonObject& object, const QByteArray& text)
{
    PlanetStats stats;
    stats.perTick = readNumberTable(object, u"perTick");
    // Keeps the order in step with the table, which holds numeric entries only. From {"iron": 2,
    // "gold": "x", "coal": 1} the order becomes iron, coal. Without the answer's text it stays
    // empty.
    for (const QString& key : memberKeysInOrder(text, u"perTick")) {
        if (stats.perTick.contains(key)) {
            stats.perTickOrder.append(key);
        }
    }
    stats.facilities = readObjectList<FacilityActivity>(
        readArray(object, u"facilities").value_or(QJsonArray()), [](const QJsonObject& entry) {
            return FacilityActivity{readId(entry, u"facilityId"), readBool(entry, u"active")};
        });
    stats.credits = readNumber(object, u"credits");
    return stats;
}

// Takes the key order ready-made because the market can sit deeper in the answer, where the caller
// knows the path to give memberKeysInOrder. Keys without a numeric price are dropped from the
// order.
GalacticMarket readGalacticMarket(const QJsonObject& object, const QStringList& keyOrder)
{
    GalacticMarket market{
        readId(object, u"id"), readNumber(object, u"orbitAngle"), readNumberTable(object, u"basePrices"), {}};
    for (const QString& key : keyOrder) {
        if (market.basePrices.contains(key)) {
            market.basePricesOrder.append(key);
        }
    }
    return market;
}

ShipRoute readShipRoute(const QJsonObject& object)
{
    return {readId(object, u"id"), readId(object, u"fromWarehouseId"), readNumber(object, u"percentToSend")};
}

InteriorModule readInteriorModule(const QJsonObject& object)
{
    return {readId(object, u"id"),     readString(object, u"moduleType"), readInteger(object, u"x"),
            readInteger(object, u"z"), readInteger(object, u"level"),     readString(object, u"direction")};
}

// A payload that is not an object reads as an empty one, so listeners still get a record, with its
// fields absent.
MemberPresence readMemberPresence(const QJsonValue& payload)
{
    const QJsonObject object = payload.toObject();
    return {readId(object, u"playerId"), readBool(object, u"online")};
}

PlayerActivity readPlayerActivity(const QJsonValue& payload)
{
    const QJsonObject object = payload.toObject();
    return {readId(object, u"playerId"), readString(object, u"activity"), readString(object, u"planetName")};
}

// An absent id stands for all planets, so a payload that cannot be read also counts as a change to
// all of them.
SurfaceUpdate readSurfaceUpdate(const QJsonValue& payload)
{
    return {readId(payload.toObject(), u"planetId")};
}

QList<EmpireMember> readEmpireMembers(const QJsonValue& payload)
{
    const QJsonArray members = readArray(payload.toObject(), u"members").value_or(QJsonArray());
    return readObjectList<EmpireMember>(members, [](const QJsonObject& entry) {
        return EmpireMember{readId(entry, u"playerId"), readString(entry, u"username"),
                            readBool(entry, u"online"), readString(entry, u"role")};
    });
}

// Without a `result` object the record comes back with its fields absent and an empty table of
// counts.
AdminResetResult readAdminResetResult(const QJsonValue& answer)
{
    const QJsonObject result = readObject(answer.toObject(), u"result").value_or(QJsonObject());
    return {readString(result, u"username"), readNumber(result, u"creditsAfterReset"),
            readBool(result, u"wipedActionLog"), readNumberTable(result, u"deleted")};
}

// Writes all five keys in every case, with null for an absent field. Integers pass through double,
// which is exact up to 2^53.
QJsonObject interiorModuleToJson(const InteriorModule& module)
{
    auto orNull = [](const auto& field) { return field ? QJsonValue(*field) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{
        {QStringLiteral("moduleType"), orNull(module.moduleType)},
        {QStringLiteral("x"), module.x ? QJsonValue(static_cast<double>(*module.x)) : QJsonValue()},
        {QStringLiteral("z"), module.z ? QJsonValue(static_cast<double>(*module.z)) : QJsonValue()},
        {QStringLiteral("level"),
         module.level ? QJsonValue(static_cast<double>(*module.level)) : QJsonValue()},
        {QStringLiteral("direction"), orNull(module.direction)},
    };
}

} // namespace velmora
