/*
 * Checks the readers that turn server JSON into typed records, and the one writer that turns an
 * interior module back into JSON. The rule behind most cases is that a field of the wrong type
 * reads as absent instead of failing or being converted, and that unusable list entries are
 * dropped while their neighbours stay. The last two tests cover key order, which a QJsonObject
 * does not keep and which therefore has to come from the raw text.
 */
#include "protocol_records.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Malformed text gives an empty object here, not an error, so a typo in a test's JSON would look
// like a record whose fields are all absent.
QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

TEST(JsonId, KeepsItsTypeAndComparesByValue)
{
    const auto number = JsonId::from(QJsonValue(7));
    const auto text = JsonId::from(QJsonValue("7"));
    ASSERT_TRUE(number && text);
    EXPECT_EQ(*number, JsonId::fromNumber(7));
    EXPECT_EQ(*text, JsonId::fromText("7"));
    // Both ids print as 7, yet a number and a text must stay different, since the id goes back to
    // the server in the type it came in.
    EXPECT_FALSE(*number == *text);
    EXPECT_EQ(number->toText(), "7");
    EXPECT_EQ(number->toJson(), QJsonValue(7));
    EXPECT_EQ(text->toJson(), QJsonValue("7"));
    EXPECT_FALSE(JsonId::from(QJsonValue(true)));
    EXPECT_FALSE(JsonId::from(QJsonValue(QJsonObject())));
    EXPECT_FALSE(JsonId::from(QJsonValue()));
    // Unequal values may share a hash in general, so this asks for more than hash containers need.
    EXPECT_NE(qHash(*number), qHash(*text));
}

TEST(ProtocolRecords, ReadsAWellFormedStarSystem)
{
    const StarSystem system = readStarSystem(object(R"({
        "id": 1, "seed": 42, "starColor": "#ff8800",
        "rings": [{"radius": 30, "planets": [{"id": "p1", "name": "Kepler", "angle": 0.5, "biome": "ice",
                   "size": "large", "resources": [{"resourceType": "metal_ore", "richness": 0.7}]}]}]})"));
    EXPECT_EQ(system.id, JsonId::fromNumber(1));
    EXPECT_EQ(system.seed, 42);
    EXPECT_EQ(system.starColor, 0xff8800u);
    ASSERT_EQ(system.rings.size(), 1);
    EXPECT_EQ(system.rings[0].radius, 30.0);
    ASSERT_EQ(system.rings[0].planets.size(), 1);
    const PlanetRecord& planet = system.rings[0].planets[0];
    EXPECT_EQ(planet.id, JsonId::fromText("p1"));
    EXPECT_EQ(planet.name, "Kepler");
    EXPECT_EQ(planet.biome, "ice");
    ASSERT_EQ(planet.resources.size(), 1);
    EXPECT_EQ(planet.resources[0].richness, 0.7);
}

TEST(ProtocolRecords, WrongTypedFieldsReadAsAbsent)
{
    const StarSystem system = readStarSystem(object(R"({
        "id": {"x": 1}, "seed": "42", "starColor": "red",
        "rings": [7, {"radius": "far", "planets": {"id": 1}}, {"planets": [null, {"id": 3, "name": 9,
                   "angle": "north", "resources": "lots"}]}]})"));
    EXPECT_FALSE(system.id);
    EXPECT_FALSE(system.seed);
    EXPECT_FALSE(system.starColor);
    // Entries that are not objects are dropped, but an object with bad fields is kept with those
    // fields unset. The second ring lost its radius to "far" and its planets to an object where a
    // list belongs, and still counts.
    ASSERT_EQ(system.rings.size(), 2); // the number entry is skipped
    EXPECT_FALSE(system.rings[0].radius);
    EXPECT_TRUE(system.rings[0].planets.isEmpty());
    ASSERT_EQ(system.rings[1].planets.size(), 1);
    EXPECT_EQ(system.rings[1].planets[0].id, JsonId::fromNumber(3));
    EXPECT_FALSE(system.rings[1].planets[0].name);
    EXPECT_FALSE(system.rings[1].planets[0].angle);
    EXPECT_TRUE(system.rings[1].planets[0].resources.isEmpty());

    const Facility facility =
        readFacility(object(R"({"id": "f1", "level": 1.5, "phi": null, "theta": "0"})"));
    EXPECT_EQ(facility.id, JsonId::fromText("f1"));
    // A level has to be a whole number: 1.5 is neither rounded nor cut to 1. In the same way theta
    // is not parsed from the text "0".
    EXPECT_FALSE(facility.level);
    EXPECT_FALSE(facility.phi);
    EXPECT_FALSE(facility.theta);

    const PlanetStats stats =
        readPlanetStats(object(R"({"perTick": {"metal_ore": 3, "bad": "x"}, "facilities": [{"facilityId": 4,
                                    "active": "yes"}], "credits": "100"})"));
    EXPECT_EQ(stats.perTick.value("metal_ore"), 3.0);
    EXPECT_FALSE(stats.perTick.contains("bad"));
    ASSERT_EQ(stats.facilities.size(), 1);
    EXPECT_FALSE(stats.facilities[0].active);
    EXPECT_FALSE(stats.credits);
}

TEST(ProtocolRecords, EconomyStateTellsAbsentInventoryFromEmpty)
{
    const EconomyState absent = readEconomyState(object(R"({"needsSetup": false, "company": [1]})"));
    EXPECT_EQ(absent.needsSetup, false);
    EXPECT_FALSE(absent.company);
    // Without an "inventory" key the field has no value at all, so callers must test it before
    // they use the list.
    EXPECT_FALSE(absent.inventory);

    const EconomyState full = readEconomyState(object(R"({"company": {"name": "Acme", "credits": 1500},
        "inventory": [{"resourceType": "metal_ore", "amount": 12}, "junk"]})"));
    ASSERT_TRUE(full.company);
    EXPECT_EQ(full.company->name, "Acme");
    EXPECT_EQ(full.company->credits, 1500.0);
    ASSERT_TRUE(full.inventory);
    // The text "junk" is dropped from the list without spoiling the valid entry before it.
    ASSERT_EQ(full.inventory->size(), 1);
    EXPECT_EQ(full.inventory->at(0).amount, 12.0);
}

TEST(ProtocolRecords, ReadsRealtimePayloadsDefensively)
{
    // These readers take any JSON value, because an event may come without a usable payload. Null
    // here and a plain text further down give an empty record or list.
    EXPECT_FALSE(readSurfaceUpdate(QJsonValue()).planetId);
    EXPECT_EQ(readSurfaceUpdate(object(R"({"planetId": 7})")).planetId, JsonId::fromNumber(7));
    const MemberPresence presence = readMemberPresence(object(R"({"playerId": "u2", "online": 1})"));
    EXPECT_EQ(presence.playerId, JsonId::fromText("u2"));
    EXPECT_FALSE(presence.online);
    const QList<EmpireMember> members = readEmpireMembers(
        object(R"({"members": [{"playerId": 1, "username": "ada", "online": true, "role": "owner"}, 5]})"));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members[0].role, "owner");
    EXPECT_TRUE(readEmpireMembers(QJsonValue("oops")).isEmpty());
}

TEST(ProtocolRecords, StarColourAcceptsANumberOrAHexText)
{
    EXPECT_EQ(readRgb(QJsonValue(0xffcc66)), 0xffcc66u);
    EXPECT_EQ(readRgb(QJsonValue("#FFCC66")), 0xffcc66u);
    EXPECT_FALSE(readRgb(QJsonValue(-1)));
    // The highest colour is 0xffffff, so this is the first number too large. Negative and
    // fractional numbers are refused as well.
    EXPECT_FALSE(readRgb(QJsonValue(0x1000000)));
    EXPECT_FALSE(readRgb(QJsonValue(1.5)));
    EXPECT_FALSE(readRgb(QJsonValue("#ffcc6")));
    EXPECT_FALSE(readRgb(QJsonValue("#ggcc66")));
    // This text has the right length, six characters after the "#", but a general number parser
    // may accept the leading sign, so each character has to be a hex digit.
    EXPECT_FALSE(readRgb(QJsonValue("#+fcc66")));
}

TEST(ProtocolRecords, InteriorModuleIsSavedWithoutItsId)
{
    InteriorModule module{JsonId::fromNumber(9), "conveyor", 52, 51, 1, "3,4"};
    EXPECT_EQ(interiorModuleToJson(module),
              object(R"({"moduleType": "conveyor", "x": 52, "z": 51, "level": 1, "direction": "3,4"})"));
    // A module without a direction must still write the key, with null as its value. A missing key
    // would read as undefined, for which isNull() is false, so this line tells the two apart.
    module.direction.reset();
    EXPECT_TRUE(interiorModuleToJson(module).value("direction").isNull());
}

TEST(ProtocolRecords, ReadsTheAdminResetResult)
{
    // The fields are read from inside the "result" object. In the "deleted" map the text "n/a" is
    // left out rather than counted as 0.
    const AdminResetResult result = readAdminResetResult(object(R"({"result": {"username": "demo",
        "wipedActionLog": true, "deleted": {"facilities": 3, "contracts": "n/a"}}})"));
    EXPECT_EQ(result.username, "demo");
    EXPECT_FALSE(result.creditsAfterReset); // may be absent
    EXPECT_EQ(result.wipedActionLog, true);
    EXPECT_EQ(result.deleted.value("facilities"), 3.0);
    EXPECT_FALSE(result.deleted.contains("contracts"));
    EXPECT_FALSE(readAdminResetResult(QJsonValue("nope")).username);
}

TEST(ProtocolRecords, ProductionKeepsTheOrderTheServerWrote)
{
    const struct
    {
        const char* name;
        const char* text;
        // Expected keys with numeric values, in the order of the top-level "perTick". In the
        // nested case the "perTick" inside a facility and the one quoted in the note must be
        // passed over, the escapes are decoded, and "c" is left out because it holds an object.
        QStringList order;
    } cases[] = {
        {"written order", R"({"perTick": {"water": -2, "ore": 3, "food": 0}})", {"water", "ore", "food"}},
        {"nested values and escapes",
         R"({"facilities": [{"perTick": {"x": 1}}], "note": "a \"perTick\": {", "perTick":
            {"z\u00e9": 1, "a\"b": 2, "c": {"d": [1, {"e": 2}]}, "b": 4}})",
         {"zé", "a\"b", "b"}},
        {"non-numbers left out", R"({"perTick": {"bad": "x", "ore": 1, "list": [1]}})", {"ore"}},
        {"written twice: first place", R"({"perTick": {"ore": 1, "gas": 2, "ore": 3}})", {"ore", "gas"}},
        {"empty", R"({"perTick": {}})", {}},
        {"not an object", R"({"perTick": [1, 2]})", {}},
        {"malformed", R"({"perTick": {"ore": 1, "gas")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text(c.text);
        // The reader needs both forms: the parsed object for the values and the bytes for the
        // order. Sorted keys would turn water, ore, food into food, ore, water.
        const PlanetStats stats = readPlanetStats(QJsonDocument::fromJson(text).object(), text);
        EXPECT_EQ(stats.perTickOrder, c.order);
    }
    // Without the text the order is unknown.
    EXPECT_TRUE(readPlanetStats(object(R"({"perTick": {"ore": 1}})")).perTickOrder.isEmpty());
}

TEST(ProtocolRecords, MarketPricesKeepTheOrderTheServerWrote)
{
    const struct
    {
        const char* name;
        const char* text;
        QStringList order;
    } cases[] = {
        // Sorted keys would put the ingot first.
        {"ore before ingot",
         R"({"market": {"id": 1, "basePrices": {"metal_ore": 2, "metal_ingot": 8}}})",
         {"metal_ore", "metal_ingot"}},
        {"prices before the id, a price map elsewhere first",
         R"({"basePrices": {"zz": 1}, "market": {"basePrices": {"metal_plate": 15, "metal_ore": 2}, "id": 3}})",
         {"metal_plate", "metal_ore"}},
        {"non-numeric prices left out",
         R"({"market": {"basePrices": {"gold": "a lot", "metal_ore": 2, "gas": null}}})",
         {"metal_ore"}},
        {"no market", R"({"market": null})", {}},
        {"malformed", R"({"market": {"basePrices": {"metal_ore": 2,)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray text(c.text);
        const QJsonObject market = QJsonDocument::fromJson(text).object().value("market").toObject();
        // The path starts at the root of the text, although the record is read from the inner
        // market object. That is why the top-level "basePrices" with "zz" is not mistaken for the
        // market's own.
        const GalacticMarket read = readGalacticMarket(
            market, json::memberKeysInOrder(text, QList<QStringView>{u"market", u"basePrices"}));
        // The scan works on keys, so "gold" and "gas" in the non-numeric case must be gone from
        // the final order, leaving "metal_ore" alone.
        EXPECT_EQ(read.basePricesOrder, c.order);
    }
}
