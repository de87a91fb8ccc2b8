/*
 * Runs what a company builds on a planet: its facilities, the routes between them and the modules
 * inside mining buildings. Handlers turn path and body into checked values first. Those that write
 * then open a Transaction, lock the company row, check whatever depends on stored data, write,
 * log, commit and finally emit surfaceChanged. That order matters: the lock makes competing
 * changes of one company wait for each other, and the late signal lets listeners read finished
 * data. planetSize also serves as the test that a planet exists, and ownMiningBuilding guards both
 * interior handlers.
 */
#include "api.h"
#include "database.h"
#include "game_rules.h"

#include <QJsonDocument>
#include <cmath>
#include <numbers>

namespace {

// Bounds the rows one save can write, as putInterior runs an insert for each module: 500 are
// accepted, 501 are refused.
constexpr qsizetype kMaxModules = 500;
constexpr qint64 kMaxCell = 1000000;
constexpr qint64 kMaxModuleLevel = 1000;

// Reads by position, so the order must match kFacilityColumns, which the queries feeding this
// function use. Changing one means changing the other.
QJsonObject facilityJson(const QVariantList& r)
{
    // Columns: id, facility_type, phi, theta, level, planet_id.
    return QJsonObject{
        {QStringLiteral("id"), r.at(0).toLongLong()},    {QStringLiteral("facilityType"), r.at(1).toString()},
        {QStringLiteral("phi"), r.at(2).toDouble()},     {QStringLiteral("theta"), r.at(3).toDouble()},
        {QStringLiteral("level"), r.at(4).toLongLong()}, {QStringLiteral("planetId"), r.at(5).toLongLong()}};
}

// Takes rows from the query in planetRoutes as well as a list put together by hand in
// createSurfaceRoute, so both have to keep this column order.
QJsonObject routeJson(const QVariantList& r)
{
    // Columns: id, from_facility_id, to_facility_id, planet_id.
    return QJsonObject{{QStringLiteral("id"), r.at(0).toLongLong()},
                       {QStringLiteral("fromFacilityId"), r.at(1).toLongLong()},
                       {QStringLiteral("toFacilityId"), r.at(2).toLongLong()},
                       {QStringLiteral("planetId"), r.at(3).toLongLong()}};
}

// Great-circle angle between two surface points given as (phi from +Y, theta about Y).
double angularDistance(double phi1, double theta1, double phi2, double theta2)
{
    // Turns each point into a vector of length 1, whose dot product is the cosine of the angle
    // between them. The pole at phi 0 is (0, 1, 0), and phi pi/2 with theta 0 is (1, 0, 0); their
    // dot product is 0, which gives an angle of pi/2. Working with vectors also handles theta
    // wrapping around, so 0.01 and 6.27 count as close.
    const double ax = std::sin(phi1) * std::cos(theta1), ay = std::cos(phi1),
                 az = std::sin(phi1) * std::sin(theta1);
    const double bx = std::sin(phi2) * std::cos(theta2), by = std::cos(phi2),
                 bz = std::sin(phi2) * std::sin(theta2);
    // Rounding can push the product of two nearly equal points slightly above 1, where acos gives
    // NaN. A NaN compares false with the minimum spacing, so placeFacility would let two buildings
    // stand on the same spot.
    const double dot = std::clamp(ax * bx + ay * by + az * bz, -1.0, 1.0);
    return std::acos(dot);
}

const QString kFacilityColumns = QStringLiteral("id, facility_type, phi, theta, level, planet_id");

} // namespace

// Returns the size and reports through hasOre whether the planet's resources include metal_ore.
// hasOre must point to a bool, as it is written without a test. An unknown planet throws 404, and
// some callers use this function for that effect alone.
QString Api::planetSize(qint64 planetId, bool* hasOre)
{
    const auto row = m_db.row(QStringLiteral("SELECT size, resources FROM planets WHERE id = ?"), {planetId});
    if (!row) {
        refuse(404, QStringLiteral("Planet not found"));
    }
    *hasOre = false;
    // The column holds a JSON array of objects as text. Text that does not parse yields an empty
    // array, so such a planet counts as having no ore.
    for (const QJsonValue& v : QJsonDocument::fromJson(row->at(1).toString().toUtf8()).array()) {
        *hasOre = *hasOre ||
                  v.toObject().value(QStringLiteral("resourceType")).toString() == QLatin1String("metal_ore");
    }
    return row->at(0).toString();
}

// Gives the company a warehouse on the planet unless it has one, together with a first ship route
// at the default percentage. It opens no transaction and takes no lock: both callers here hold the
// company's lock, without which two requests could each find no warehouse and insert one.
void Api::ensureWarehouse(qint64 companyId, qint64 planetId)
{
    const QVariant existing = m_db.scalar(QStringLiteral("SELECT id FROM facilities WHERE company_id = ? AND "
                                                         "planet_id = ? AND facility_type = 'warehouse'"),
                                          {companyId, planetId});
    if (existing.isValid()) {
        return;
    }
    const qint64 warehouseId = m_db.insert(
        QStringLiteral("INSERT INTO facilities (company_id, planet_id, facility_type, phi, theta, level, "
                       "created_at) VALUES (?, ?, 'warehouse', ?, ?, 1, ?)"),
        {companyId, planetId, rules::kWarehousePhi, rules::kWarehouseTheta, now()});
    // The route refers to the warehouse by its new id, so it can only follow that insert.
    m_db.insert(
        QStringLiteral("INSERT INTO ship_routes (company_id, from_warehouse_id, percent) VALUES (?, ?, ?)"),
        {companyId, warehouseId, rules::kDefaultSalePercent});
}

// Lists the company's facilities on a planet, placing the warehouse on the first visit. This makes
// it a read that may write, log and signal once for each planet.
HttpResponse Api::planetFacilities(Call& call)
{
    const qint64 planetId = pathId(call.params.at(0), QStringLiteral("Planet not found"));
    const qint64 companyId = call.company();
    bool hasOre = false;
    planetSize(planetId, &hasOre);
    const QString warehouseQuery = QStringLiteral(
        "SELECT 1 FROM facilities WHERE company_id = ? AND planet_id = ? AND facility_type = 'warehouse'");
    // First look without a lock, so that the usual visit, with the warehouse in place, does not
    // make the company's other requests wait.
    if (!m_db.scalar(warehouseQuery, {companyId, planetId}).isValid()) {
        Transaction tx(m_db);
        // Two members opening the planet at once, through two instances, place one warehouse.
        m_db.lock(LockedRow::Company, companyId);
        // Asked again under the lock, because another request may have placed the warehouse since
        // the first look. In that case nothing is written, logged or signalled, and the list below
        // simply includes the other request's warehouse.
        if (!m_db.scalar(warehouseQuery, {companyId, planetId}).isValid()) {
            ensureWarehouse(companyId, planetId);
            logAction(call.caller.userId, QStringLiteral("surface.warehouse"),
                      {{QStringLiteral("planetId"), planetId}});
            tx.commit();
            emit surfaceChanged(companyId, planetId);
        }
    }
    QJsonArray facilities;
    const auto rows =
        m_db.rows(QStringLiteral("SELECT ") + kFacilityColumns +
                      QStringLiteral(" FROM facilities WHERE company_id = ? AND planet_id = ? ORDER BY id"),
                  {companyId, planetId});
    for (const QVariantList& r : rows) {
        facilities.append(facilityJson(r));
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("facilities"), facilities}});
}

// Buys a mining building at a chosen spot. Type and coordinates are checked before the
// transaction; credits, spacing and ore slots depend on stored rows and are checked under the
// lock.
HttpResponse Api::placeFacility(Call& call)
{
    const qint64 planetId = pathId(call.params.at(0), QStringLiteral("Planet not found"));
    const qint64 companyId = call.company();
    bool hasOre = false;
    const QString size = planetSize(planetId, &hasOre);
    const QJsonObject body = call.body();
    const QString type = field::text(body, "facilityType");
    const double phi = field::number(body, "phi");
    const double theta = field::number(body, "theta");
    if (type != QLatin1String("mining_building")) {
        refuse(400, QStringLiteral("Invalid facility type"));
    }
    // Both poles, phi 0 and pi, are allowed. Theta stops short of 2 pi because that is the same
    // direction as 0, so each direction has a single value.
    if (!(phi >= 0 && phi <= std::numbers::pi) || !(theta >= 0 && theta < 2 * std::numbers::pi)) {
        refuse(400, QStringLiteral("Invalid coordinates"));
    }
    // Credits and free slots are checked under the company's lock, so that purchases through
    // other instances wait for this one instead of spending the same credits or slot.
    Transaction tx(m_db);
    m_db.lock(LockedRow::Company, companyId);
    // The credits are taken before the slot checks, so this relies on a Transaction that never
    // reaches commit() being undone: the refusals below throw before that point. It also means
    // that a company short of credits hears about those first, even on a full planet.
    if (!spendCredits(companyId, rules::kMiningBuildingCost)) {
        refuse(400, QStringLiteral("Insufficient credits: need %1").arg(rules::kMiningBuildingCost));
    }
    // A planet without ore has no slots at all, whatever its size.
    const int capacity = hasOre ? rules::oreHotspots(size) : 0;
    const auto existing = m_db.rows(
        QStringLiteral(
            "SELECT facility_type, phi, theta FROM facilities WHERE company_id = ? AND planet_id = ?"),
        {companyId, planetId});
    int mining = 0;
    // One pass does two jobs: it counts the mining buildings and measures the distance to every
    // facility. The warehouse therefore takes up no slot, but still keeps new buildings away from
    // its spot.
    for (const QVariantList& f : existing) {
        if (f.at(0).toString() == QLatin1String("mining_building")) {
            ++mining;
        }
        if (angularDistance(phi, theta, f.at(1).toDouble(), f.at(2).toDouble()) <
            rules::kMinFacilitySpacing) {
            refuse(409, QStringLiteral("No free slot on this planet"));
        }
    }
    // With a capacity of 3, two existing buildings leave room for one more and three do not.
    if (mining >= capacity) {
        refuse(409, QStringLiteral("No free slot on this planet"));
    }
    // A building can be placed before planetFacilities was ever called for this planet, so the
    // warehouse may not exist yet.
    ensureWarehouse(companyId, planetId);
    const qint64 id =
        m_db.insert(QStringLiteral("INSERT INTO facilities (company_id, planet_id, facility_type, phi, "
                                   "theta, level, created_at) VALUES (?, ?, ?, ?, ?, 1, ?)"),
                    {companyId, planetId, type, phi, theta, now()});
    logAction(call.caller.userId, QStringLiteral("surface.place"),
              {{QStringLiteral("planetId"), planetId}, {QStringLiteral("facilityId"), id}});
    // Read back by its new id so that the answer shows the stored row in the column order
    // facilityJson expects. The row was inserted in this same transaction, which is why it is used
    // without a test.
    const auto row = m_db.row(
        QStringLiteral("SELECT ") + kFacilityColumns + QStringLiteral(" FROM facilities WHERE id = ?"), {id});
    tx.commit();
    emit surfaceChanged(companyId, planetId);
    return HttpResponse::json(201, QJsonObject{{QStringLiteral("facility"), facilityJson(*row)}});
}

// Removes a facility with all that hangs on it. The row is looked up under the lock, so the second
// of two requests for the same facility finds nothing and gets the 404.
HttpResponse Api::demolishFacility(Call& call)
{
    const qint64 facilityId = pathId(call.params.at(0), QStringLiteral("Facility not found"));
    const qint64 companyId = call.company();
    Transaction tx(m_db);
    m_db.lock(LockedRow::Company, companyId);
    const auto row = m_db.row(
        QStringLiteral("SELECT facility_type, planet_id FROM facilities WHERE id = ? AND company_id = ?"),
        {facilityId, companyId});
    if (!row) {
        refuse(404, QStringLiteral("Facility not found"));
    }
    // Warehouses are refused before any deletion. As createShipRoute and ensureWarehouse only
    // attach ship routes to warehouses, no ship route can point at a facility removed below.
    if (row->at(0).toString() == QLatin1String("warehouse")) {
        refuse(403, QStringLiteral("Forbidden: the warehouse stays"));
    }
    // Kept now because the log entry and the signal need the planet after the row is gone.
    const qint64 planetId = row->at(1).toLongLong();
    // Dependent rows go first and the facility last, so at no step does a row refer to a facility
    // that has already been deleted. Routes are matched at both ends, since the building may be
    // either one.
    m_db.exec(QStringLiteral("DELETE FROM surface_routes WHERE from_facility_id = ? OR to_facility_id = ?"),
              {facilityId, facilityId});
    m_db.exec(QStringLiteral("DELETE FROM interior_modules WHERE facility_id = ?"), {facilityId});
    m_db.exec(QStringLiteral("DELETE FROM inventories WHERE facility_id = ?"), {facilityId});
    m_db.exec(QStringLiteral("DELETE FROM facilities WHERE id = ?"), {facilityId});
    logAction(call.caller.userId, QStringLiteral("surface.demolish"),
              {{QStringLiteral("planetId"), planetId}, {QStringLiteral("facilityId"), facilityId}});
    tx.commit();
    emit surfaceChanged(companyId, planetId);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

HttpResponse Api::planetRoutes(Call& call)
{
    const qint64 planetId = pathId(call.params.at(0), QStringLiteral("Planet not found"));
    const qint64 companyId = call.company();
    bool hasOre = false;
    // Called for its 404 on an unknown planet; the size and hasOre are not used here. Without it,
    // such a planet would answer with an empty list.
    planetSize(planetId, &hasOre);
    QJsonArray routes;
    const auto rows =
        m_db.rows(QStringLiteral("SELECT id, from_facility_id, to_facility_id, planet_id FROM "
                                 "surface_routes WHERE company_id = ? AND planet_id = ? ORDER BY id"),
                  {companyId, planetId});
    for (const QVariantList& r : rows) {
        routes.append(routeJson(r));
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("routes"), routes}});
}

// Links two of the company's buildings on one planet, once the basic_transport tech is owned. The
// planet is taken from the buildings and not from the client.
HttpResponse Api::createSurfaceRoute(Call& call)
{
    const qint64 companyId = call.company();
    const QJsonObject body = call.body();
    const qint64 from = field::id(body, "fromFacilityId");
    const qint64 to = field::id(body, "toFacilityId");
    Transaction tx(m_db);
    m_db.lock(LockedRow::Company, companyId);
    if (!m_db.scalar(QStringLiteral(
                         "SELECT 1 FROM research WHERE company_id = ? AND tech_id = 'basic_transport'"),
                     {companyId})
             .isValid()) {
        refuse(403, QStringLiteral("Tech required: basic_transport"));
    }
    const QString ownQuery =
        QStringLiteral("SELECT planet_id FROM facilities WHERE id = ? AND company_id = ?");
    const QVariant fromPlanet = m_db.scalar(ownQuery, {from, companyId});
    const QVariant toPlanet = m_db.scalar(ownQuery, {to, companyId});
    // An invalid value means that the building is unknown or belongs to another company. Validity
    // is tested before the planets are compared, as two invalid values would both convert to 0 and
    // look like the same planet.
    if (from == to || !fromPlanet.isValid() || !toPlanet.isValid() ||
        fromPlanet.toLongLong() != toPlanet.toLongLong()) {
        refuse(400, QStringLiteral("Invalid route"));
    }
    // A route links two buildings; the reverse direction is the same link.
    if (m_db.scalar(QStringLiteral(
                        "SELECT 1 FROM surface_routes WHERE (from_facility_id = ? AND to_facility_id = ?) "
                        "OR (from_facility_id = ? AND to_facility_id = ?)"),
                    {from, to, to, from})
            .isValid()) {
        refuse(409, QStringLiteral("Route already exists"));
    }
    const qint64 planetId = fromPlanet.toLongLong();
    const qint64 id =
        m_db.insert(QStringLiteral("INSERT INTO surface_routes (company_id, planet_id, from_facility_id, "
                                   "to_facility_id) VALUES (?, ?, ?, ?)"),
                    {companyId, planetId, from, to});
    logAction(call.caller.userId, QStringLiteral("surface.route"),
              {{QStringLiteral("planetId"), planetId}, {QStringLiteral("routeId"), id}});
    tx.commit();
    emit surfaceChanged(companyId, planetId);
    // The list follows routeJson's column order, with the planet last, and not that of the insert
    // above, where it comes before the two ends.
    return HttpResponse::json(201,
                              QJsonObject{{QStringLiteral("route"), routeJson({id, from, to, planetId})}});
}

// Works out what the company's mining buildings on a planet yield per tick. Nothing is stored:
// each call reads the modules and passes them to rules::production, so the figures follow the
// latest saved interiors.
HttpResponse Api::planetStats(Call& call)
{
    const qint64 planetId = pathId(call.params.at(0), QStringLiteral("Planet not found"));
    const qint64 companyId = call.company();
    bool hasOre = false;
    planetSize(planetId, &hasOre);
    const auto buildings =
        m_db.rows(QStringLiteral("SELECT id FROM facilities WHERE company_id = ? AND planet_id = ? "
                                 "AND facility_type = 'mining_building' ORDER BY id"),
                  {companyId, planetId});
    qint64 plates = 0;
    qint64 ore = 0;
    QJsonArray facilities;
    for (const QVariantList& b : buildings) {
        QList<rules::Module> modules;
        // Modules are read in the order in which putInterior saved them. A module stored without a
        // direction reaches the rules with an empty text.
        const auto rows =
            m_db.rows(QStringLiteral("SELECT module_type, x, z, level, direction FROM interior_modules "
                                     "WHERE facility_id = ? ORDER BY position"),
                      {b.at(0)});
        for (const QVariantList& m : rows) {
            modules.append(rules::Module{m.at(0).toString(), m.at(1).toLongLong(), m.at(2).toLongLong(),
                                         m.at(3).toLongLong(), m.at(4).toString()});
        }
        const rules::Output out = rules::production(modules);
        plates += out.metalPlate;
        ore += out.metalOre;
        // Every mining building gets an entry, also one that is not active, while its output goes
        // into the planet's totals. Two buildings making 3 and 2 plates show up as a metal_plate
        // of 5.
        facilities.append(QJsonObject{{QStringLiteral("facilityId"), b.at(0).toLongLong()},
                                      {QStringLiteral("active"), out.active}});
    }
    // A resource with no output is left out instead of being sent as 0, so an idle planet answers
    // with an empty perTick object.
    QJsonObject perTick;
    if (ore > 0) {
        perTick.insert(QStringLiteral("metal_ore"), ore);
    }
    if (plates > 0) {
        perTick.insert(QStringLiteral("metal_plate"), plates);
    }
    const qint64 credits =
        m_db.scalar(QStringLiteral("SELECT credits FROM companies WHERE id = ?"), {companyId}).toLongLong();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("perTick"), perTick},
                                               {QStringLiteral("facilities"), facilities},
                                               {QStringLiteral("credits"), credits}});
}

// Checks that the path names a mining building of the caller's company and returns its id. A
// building of another company gives the same 404 as an unknown one, while an own building of
// another type gives 400. Passing also proves that caller.companyId is set, which putInterior
// relies on when it dereferences it.
qint64 Api::ownMiningBuilding(Call& call)
{
    const qint64 facilityId = pathId(call.params.at(0), QStringLiteral("Facility not found"));
    const qint64 companyId = call.company();
    const QVariant type =
        m_db.scalar(QStringLiteral("SELECT facility_type FROM facilities WHERE id = ? AND company_id = ?"),
                    {facilityId, companyId});
    if (!type.isValid()) {
        refuse(404, QStringLiteral("Facility not found"));
    }
    if (type.toString() != QLatin1String("mining_building")) {
        refuse(400, QStringLiteral("Invalid facility type"));
    }
    return facilityId;
}

// Returns the modules in saved order. putInterior uses it inside its transaction, so a save and a
// later read answer in the same form.
QJsonArray Api::interiorJson(qint64 facilityId)
{
    QJsonArray modules;
    const auto rows =
        m_db.rows(QStringLiteral("SELECT id, module_type, x, z, level, direction FROM interior_modules "
                                 "WHERE facility_id = ? ORDER BY position"),
                  {facilityId});
    for (const QVariantList& r : rows) {
        modules.append(QJsonObject{
            {QStringLiteral("id"), r.at(0).toLongLong()},
            {QStringLiteral("moduleType"), r.at(1).toString()},
            {QStringLiteral("x"), r.at(2).toLongLong()},
            {QStringLiteral("z"), r.at(3).toLongLong()},
            {QStringLiteral("level"), r.at(4).toLongLong()},
            {QStringLiteral("direction"), r.at(5).isNull() ? QJsonValue() : QJsonValue(r.at(5).toString())},
        });
    }
    return modules;
}

HttpResponse Api::getInterior(Call& call)
{
    const qint64 facilityId = ownMiningBuilding(call);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("modules"), interiorJson(facilityId)}});
}

// Replaces the whole interior with the list sent. Modules that are not in the list are gone
// afterwards, and an empty list clears the building.
HttpResponse Api::putInterior(Call& call)
{
    const qint64 facilityId = ownMiningBuilding(call);
    const QJsonObject body = call.body();
    const QJsonValue list = body.value(QStringLiteral("modules"));
    if (!list.isArray()) {
        refuse(400, QStringLiteral("Invalid request"));
    }
    const QJsonArray array = list.toArray();
    if (array.size() > kMaxModules) {
        refuse(400, QStringLiteral("Invalid interior: at most %1 modules").arg(kMaxModules));
    }
    const QString invalid = QStringLiteral("Invalid module");
    struct Row
    {
        QString type;
        qint64 x, z, level;
        QVariant direction;
    };
    // Filled completely before the transaction opens, so one bad module refuses the save while the
    // old interior is still untouched.
    QList<Row> rows;
    for (const QJsonValue& v : array) {
        if (!v.isObject()) {
            refuse(400, QStringLiteral("Invalid request"));
        }
        const QJsonObject m = v.toObject();
        Row row;
        row.type = field::text(m, "moduleType");
        if (row.type.isEmpty() || row.type.size() > 32) {
            refuse(400, invalid);
        }
        // Coordinates may be negative: -1000000 and 1000000 both pass, one step further does not.
        // Fractions are refused too, as modules sit on whole cells.
        row.x = field::integer(m, "x", -kMaxCell, kMaxCell, invalid);
        row.z = field::integer(m, "z", -kMaxCell, kMaxCell, invalid);
        row.level = field::integer(m, "level", 1, kMaxModuleLevel, invalid);
        const QJsonValue direction = m.value(QStringLiteral("direction"));
        if (direction.isUndefined() || direction.isNull()) {
            // A null of type text, which the insert binds as SQL NULL. An absent direction and an
            // explicit null are thus stored alike.
            row.direction = QVariant(QMetaType::fromType<QString>());
        } else if (direction.isString() && direction.toString().size() <= 16) {
            row.direction = direction.toString();
        } else {
            refuse(400, invalid);
        }
        rows.append(row);
    }
    Transaction tx(m_db);
    // Two saves at once, through two instances, must not interleave their module lists.
    m_db.lock(LockedRow::Company, *call.caller.companyId);
    const qint64 planetId =
        m_db.scalar(QStringLiteral("SELECT planet_id FROM facilities WHERE id = ?"), {facilityId})
            .toLongLong();
    // The old rows go before the new ones come, within one transaction, so the two lists never
    // stand side by side once it is committed.
    m_db.exec(QStringLiteral("DELETE FROM interior_modules WHERE facility_id = ?"), {facilityId});
    // Numbers the modules from 0 in the order sent. Reads sort by this column, so the order does
    // not depend on row ids.
    qint64 position = 0;
    for (const Row& r : rows) {
        m_db.insert(
            QStringLiteral("INSERT INTO interior_modules (facility_id, position, module_type, x, z, level, "
                           "direction) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {facilityId, position++, r.type, r.x, r.z, r.level, r.direction});
    }
    logAction(call.caller.userId, QStringLiteral("interior.save"),
              {{QStringLiteral("facilityId"), facilityId}, {QStringLiteral("modules"), array.size()}});
    // Read back because the rows are new and the client needs their ids, which the request did not
    // contain.
    const QJsonArray stored = interiorJson(facilityId);
    tx.commit();
    emit surfaceChanged(*call.caller.companyId, planetId);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("modules"), stored}});
}
