// libFuzzer entry: one JSON text, as a server answer or realtime payload, goes through every
// record reader of the client. Whatever it holds, each reader returns a record (absent fields
// read as absent) without crashing, and a module record read and written back reads the same.
#include "interior_module.h"
#include "json_read.h"
#include "protocol_records.h"

#include <QSet>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace velmora;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The services' module record survives a trip through its save form (which leaves the id out).
void checkModuleRoundTrip(const QJsonObject& object)
{
    InteriorModule module = readInteriorModule(object);
    const InteriorModule again = readInteriorModule(interiorModuleToJson(module));
    module.id.reset();
    check(again.moduleType == module.moduleType && again.x == module.x && again.z == module.z &&
          again.level == module.level && again.direction == module.direction && !again.id);
}

// The base builder's normalised module survives the same trip.
void checkBaseModules(const QJsonObject& object)
{
    const auto modules = base::readModulesAnswer(object);
    if (!modules) {
        return;
    }
    for (base::InteriorModule module : *modules) {
        check(module.level >= 1);
        const auto again = base::readInteriorModule(base::writeInteriorModule(module));
        check(again.has_value());
        module.id.clear();
        check(*again == module);
    }
    (void)base::writeSaveBody(*modules);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No copy: any read past the end of the input lands outside libFuzzer's buffer.
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The key-order readers scan the text itself, so they see even what does not parse.
    const QStringList perTickOrder = json::memberKeysInOrder(text, u"perTick");
    const QStringList priceOrder =
        json::memberKeysInOrder(text, QList<QStringView>{u"market", u"basePrices"});
    check(QSet<QString>(perTickOrder.begin(), perTickOrder.end()).size() == perTickOrder.size());

    const std::optional<QJsonValue> parsed = json::parseValue(text);
    if (!parsed) {
        return 0;
    }
    const QJsonValue& value = *parsed;
    const QJsonObject object = value.toObject();

    (void)readEconomyState(object);
    (void)readInventory(value.toArray());
    (void)readStarSystem(object);
    (void)readPlanetRecord(object);
    (void)readRgb(value);
    (void)readFacility(object);
    (void)readSurfaceRoute(object);
    const PlanetStats stats = readPlanetStats(object, text);
    for (const QString& key : stats.perTickOrder) {
        check(stats.perTick.contains(key));
    }
    const GalacticMarket market =
        readGalacticMarket(object.value(QStringLiteral("market")).toObject(), priceOrder);
    for (const QString& key : market.basePricesOrder) {
        check(market.basePrices.contains(key));
    }
    (void)readShipRoute(object);
    (void)readMemberPresence(value);
    (void)readPlayerActivity(value);
    (void)readSurfaceUpdate(value);
    (void)readEmpireMembers(value);
    (void)readAdminResetResult(value);
    checkModuleRoundTrip(object);
    checkBaseModules(object);
    return 0;
}
