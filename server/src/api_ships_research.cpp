/*
 * Handles a company's ship routes, the stock of a single warehouse and its research. Each handler
 * first settles which company is calling and puts that id into its queries, so rows of other
 * companies look the same as rows that do not exist. Route changes need one statement plus a log
 * entry in a Transaction, while buyResearch also locks the company, since it checks ownership and
 * credits before it writes. Both research handlers get their list from unlockedTechs, so they
 * answer in the same order.
 */
#include "api.h"
#include "database.h"
#include "game_rules.h"

namespace {

// Shared by the list and the creation answer, so that a client reads a route the same way from
// both.
QJsonObject shipRouteJson(qint64 id, qint64 warehouseId, qint64 percent)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("fromWarehouseId"), warehouseId},
                       {QStringLiteral("percentToSend"), percent}};
}

} // namespace

HttpResponse Api::shipRoutes(Call& call)
{
    const qint64 companyId = call.company();
    QJsonArray routes;
    const auto rows = m_db.rows(
        QStringLiteral(
            "SELECT id, from_warehouse_id, percent FROM ship_routes WHERE company_id = ? ORDER BY id"),
        {companyId});
    for (const QVariantList& r : rows) {
        routes.append(shipRouteJson(r.at(0).toLongLong(), r.at(1).toLongLong(), r.at(2).toLongLong()));
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("routes"), routes}});
}

// Adds a route that sends a share of one warehouse's stock. The body is checked in full before the
// transaction opens, and the answer is built from the values just inserted, without reading them
// back.
HttpResponse Api::createShipRoute(Call& call)
{
    const qint64 companyId = call.company();
    const QJsonObject body = call.body();
    const qint64 warehouseId = field::id(body, "fromWarehouseId");
    // Whole percentages from 1 to 100 pass; 0, 101 and 12.5 all give "Invalid route", while a text
    // such as "50" gives "Invalid request".
    const qint64 percent = field::integer(body, "percentToSend", 1, 100, QStringLiteral("Invalid route"));
    const QVariant planet = m_db.scalar(QStringLiteral("SELECT planet_id FROM facilities WHERE id = ? AND "
                                                       "company_id = ? AND facility_type = 'warehouse'"),
                                        {warehouseId, companyId});
    // Only whether a row came back matters here; the planet id itself is not used. A facility of
    // another type or of another company gives no row and so the same 404.
    if (!planet.isValid()) {
        refuse(404, QStringLiteral("Warehouse not found"));
    }
    Transaction tx(m_db);
    const qint64 id = m_db.insert(
        QStringLiteral("INSERT INTO ship_routes (company_id, from_warehouse_id, percent) VALUES (?, ?, ?)"),
        {companyId, warehouseId, percent});
    logAction(call.caller.userId, QStringLiteral("ships.route"), {{QStringLiteral("routeId"), id}});
    tx.commit();
    return HttpResponse::json(
        201, QJsonObject{{QStringLiteral("route"), shipRouteJson(id, warehouseId, percent)}});
}

HttpResponse Api::deleteShipRoute(Call& call)
{
    const qint64 routeId = pathId(call.params.at(0), QStringLiteral("Route not found"));
    const qint64 companyId = call.company();
    Transaction tx(m_db);
    // The company condition makes one statement both the ownership check and the deletion. A count
    // of 0 means that the route is unknown, already deleted or another company's, and the throw
    // then skips the log entry and the commit.
    if (m_db.exec(QStringLiteral("DELETE FROM ship_routes WHERE id = ? AND company_id = ?"),
                  {routeId, companyId}) != 1) {
        refuse(404, QStringLiteral("Route not found"));
    }
    logAction(call.caller.userId, QStringLiteral("ships.route.delete"),
              {{QStringLiteral("routeId"), routeId}});
    tx.commit();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

HttpResponse Api::warehouseInventory(Call& call)
{
    const qint64 warehouseId = pathId(call.params.at(0), QStringLiteral("Warehouse not found"));
    const qint64 companyId = call.company();
    // This check is the only thing that ties the stock to the caller: the query below filters by
    // facility alone, so it must not run before the warehouse is known to be the company's own.
    if (!m_db.scalar(QStringLiteral("SELECT 1 FROM facilities WHERE id = ? AND company_id = ? AND "
                                    "facility_type = 'warehouse'"),
                     {warehouseId, companyId})
             .isValid()) {
        refuse(404, QStringLiteral("Warehouse not found"));
    }
    QJsonArray inventory;
    const auto rows =
        m_db.rows(QStringLiteral("SELECT resource_type, amount FROM inventories WHERE facility_id = ? "
                                 "ORDER BY resource_type"),
                  {warehouseId});
    for (const QVariantList& r : rows) {
        inventory.append(QJsonObject{{QStringLiteral("resourceType"), r.at(0).toString()},
                                     {QStringLiteral("amount"), r.at(1).toLongLong()}});
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("inventory"), inventory}});
}

// Lists techs in the order they were unlocked. The tech id settles ties between equal times, so
// repeated calls give the same order.
QJsonArray Api::unlockedTechs(qint64 companyId)
{
    QJsonArray techs;
    const auto rows = m_db.rows(
        QStringLiteral("SELECT tech_id FROM research WHERE company_id = ? ORDER BY unlocked_at, tech_id"),
        {companyId});
    for (const QVariantList& r : rows) {
        techs.append(r.at(0).toString());
    }
    return techs;
}

HttpResponse Api::research(Call& call)
{
    const qint64 companyId = call.company();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("unlockedTechs"), unlockedTechs(companyId)}});
}

// Buys one tech for the company. Under the lock it refuses a tech that is already owned, then a
// lacking prerequisite, and only then takes the credits, so the first two refusals never touch the
// balance. All later steps use the id from the rules table and not the text of the path.
HttpResponse Api::buyResearch(Call& call)
{
    const qint64 companyId = call.company();
    const rules::Tech* tech = rules::findTech(call.params.at(0));
    if (!tech) {
        refuse(404, QStringLiteral("Tech not found"));
    }
    // Checked under the company's lock: a purchase through another instance waits for this one.
    Transaction tx(m_db);
    m_db.lock(LockedRow::Company, companyId);
    const QString owned = QStringLiteral("SELECT 1 FROM research WHERE company_id = ? AND tech_id = ?");
    if (m_db.scalar(owned, {companyId, QString::fromLatin1(tech->id)}).isValid()) {
        refuse(409, QStringLiteral("Technology already exists"));
    }
    // A null prerequisite marks a tech that can be bought at once. Otherwise the same query is run
    // again with the prerequisite's id.
    if (tech->prerequisite &&
        !m_db.scalar(owned, {companyId, QString::fromLatin1(tech->prerequisite)}).isValid()) {
        refuse(400, QStringLiteral("Requires tech: %1").arg(QLatin1String(tech->prerequisite)));
    }
    // Tests and takes the credits in one call; a false result means that the company cannot pay
    // the cost.
    if (!spendCredits(companyId, tech->cost)) {
        refuse(400, QStringLiteral("Insufficient credits: need %1").arg(tech->cost));
    }
    m_db.exec(QStringLiteral("INSERT INTO research (company_id, tech_id, unlocked_at) VALUES (?, ?, ?)"),
              {companyId, QString::fromLatin1(tech->id), now()});
    logAction(call.caller.userId, QStringLiteral("research"),
              {{QStringLiteral("techId"), QLatin1String(tech->id)}});
    // Read after the insert and inside the transaction, so the list already contains the new tech.
    const QJsonArray techs = unlockedTechs(companyId);
    tx.commit();
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("unlockedTechs"), techs}});
}
