/*
 * Adds mined metal to warehouses and sells part of the warehouse stock for credits at a fixed
 * interval. The timer leads to onTimer, which runs a tick only while this instance holds the tick
 * lead; runTick itself makes no such check when called directly. A tick is one transaction that
 * first stores the output of the mining buildings and then works through the sale routes, so fresh
 * output can be sold in the same tick. All game state is read from the database anew on each tick.
 */
#include "production.h"

#include "database.h"
#include "game_rules.h"

#include <cstdio>

Production::Production(Database& db, int tickMs, QObject* parent) : QObject(parent), m_db(db)
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &Production::onTimer);
}

void Production::start()
{
    // The first tick comes one full interval after this call, not at once; calling it again
    // restarts the interval.
    m_timer.start();
}

void Production::stop()
{
    m_timer.stop();
}

void Production::onTimer()
{
    // Instances sharing a store take turns: only the holder of the tick lead runs it, and another
    // one takes the lead when the holder's session ends.
    if (m_db.holdsTickLead()) {
        runTick();
        // Also emitted after a tick that failed with a DbError, because runTick handles that error
        // itself.
        emit ticked();
    }
}

void Production::runTick()
{
    try {
        Transaction tx(m_db);
        // Requests lock their company before its stocks; taking every company first, in order,
        // means the tick never holds a stock row that a request holding its company waits for.
        m_db.lockEvery(LockedRow::Company);
        // Each row pairs a mining building (column 0) with a warehouse of the same company on the
        // same planet (column 1). A building without such a warehouse yields no row and so
        // produces nothing.
        const auto buildings = m_db.rows(QStringLiteral(
            "SELECT f.id, w.id FROM facilities f JOIN facilities w ON w.company_id = f.company_id "
            "AND w.planet_id = f.planet_id AND w.facility_type = 'warehouse' "
            "WHERE f.facility_type = 'mining_building' ORDER BY f.id"));
        // The first delivery of a resource creates its row and later ones add to it: 40 in stock
        // plus 5 mined gives 45.
        const QString addStock =
            QStringLiteral("INSERT INTO inventories (facility_id, resource_type, amount) VALUES (?, ?, ?) "
                           "ON CONFLICT (facility_id, resource_type) DO UPDATE SET amount = "
                           "inventories.amount + excluded.amount");
        for (const QVariantList& b : buildings) {
            QList<rules::Module> modules;
            const auto rows =
                m_db.rows(QStringLiteral("SELECT module_type, x, z, level, direction FROM "
                                         "interior_modules WHERE facility_id = ? ORDER BY position"),
                          {b.at(0)});
            for (const QVariantList& m : rows) {
                modules.append(rules::Module{m.at(0).toString(), m.at(1).toLongLong(), m.at(2).toLongLong(),
                                             m.at(3).toLongLong(), m.at(4).toString()});
            }
            const rules::Output out = rules::production(modules);
            if (out.metalPlate > 0) {
                m_db.exec(addStock, {b.at(1), QStringLiteral("metal_plate"), out.metalPlate});
            }
            if (out.metalOre > 0) {
                m_db.exec(addStock, {b.at(1), QStringLiteral("metal_ore"), out.metalOre});
            }
        }

        const auto routes = m_db.rows(
            QStringLiteral("SELECT company_id, from_warehouse_id, percent FROM ship_routes ORDER BY id"));
        for (const QVariantList& r : routes) {
            // Stock is read again for each route, so routes sharing a warehouse sell one after the
            // other: from 200 units, two routes of 50 percent sell 100 and then 50.
            const auto stock = m_db.rows(
                QStringLiteral(
                    "SELECT resource_type, amount FROM inventories WHERE facility_id = ? AND amount > 0"),
                {r.at(1)});
            qint64 revenue = 0;
            for (const QVariantList& s : stock) {
                const qint64 price = rules::basePrice(s.at(0).toString());
                // Integer division rounds down: 250 units at 10 percent sell 25, while 7 units
                // give 70 / 100 = 0 and stay in the warehouse.
                const qint64 units = s.at(1).toLongLong() * r.at(2).toLongLong() / 100;
                if (price <= 0 || units <= 0) {
                    continue;
                }
                // Sells only what is still there, should a request have taken stock meanwhile.
                if (m_db.exec(
                        QStringLiteral("UPDATE inventories SET amount = amount - ? WHERE facility_id = ? "
                                       "AND resource_type = ? AND amount >= ?"),
                        {units, r.at(1), s.at(0), units}) == 1) {
                    revenue += units * price;
                }
            }
            if (revenue > 0) {
                m_db.exec(QStringLiteral("UPDATE companies SET credits = credits + ? WHERE id = ?"),
                          {revenue, r.at(0)});
            }
        }
        tx.commit();
    } catch (const DbError& e) {
        // An unreachable store is passed over without a log line. In either case the timer keeps
        // running, and the next interval tries again.
        if (e.kind() != DbError::Kind::Unavailable) {
            std::fprintf(stderr, "velmora-server: tick failed: %s\n", e.what());
        }
    }
}
