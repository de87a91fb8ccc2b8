/*
 * Decides who is an administrator and serves the two administration routes. resolveAdmins() turns
 * the configured names into account ids, and isAdmin() consults that set for each request, so it
 * grants nothing until the names have been resolved. The reset handler validates its input first,
 * then deletes and logs in one transaction, and signals the change only after the commit.
 */
#include "api.h"
#include "database.h"

bool Api::isAdmin(const Caller& caller) const
{
    // By account, never by name: the names were resolved once at start.
    return caller.userId > 0 && m_adminIds.contains(caller.userId);
}

// Compares with the configured list and not with the resolved ids, so it also holds for a name
// that has no account yet. Registration uses it to keep such names reserved; it grants no rights.
bool Api::isAdminName(const QString& username) const
{
    return m_settings.admins.contains(username, Qt::CaseInsensitive);
}

// Starts from an empty set, so a repeated call replaces the earlier result. An account created
// afterwards gains rights only when this runs again.
QStringList Api::resolveAdmins()
{
    m_adminIds.clear();
    QStringList lines;
    for (const QString& name : m_settings.admins) {
        const auto user = m_db.row(
            QStringLiteral("SELECT id, username FROM users WHERE lower(username) = lower(?)"), {name});
        if (!user) {
            lines.append(QStringLiteral("administrator %1 has no account and grants nothing "
                                        "(create it with --create-account)")
                             .arg(name));
            continue;
        }
        const qint64 id = user->at(0).toLongLong();
        m_adminIds.insert(id);
        lines.append(QStringLiteral("administrator %1 is account %2").arg(user->at(1).toString()).arg(id));
    }
    return lines;
}

// Anyone else gets 403, so a client never receives "admin" as false.
HttpResponse Api::adminMe(Call& call)
{
    if (!isAdmin(call.caller)) {
        refuse(403, QStringLiteral("Forbidden"));
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("admin"), true},
                                               {QStringLiteral("username"), call.caller.username}});
}

HttpResponse Api::adminResetPlayer(Call& call)
{
    if (!isAdmin(call.caller)) {
        refuse(403, QStringLiteral("Forbidden"));
    }
    const QJsonObject body = call.body();
    const QString username = field::text(body, "username");
    // An absent value means a reset to 0; a given one must lie between 0 and 1000000000000.
    const qint64 credits =
        body.contains(QStringLiteral("resetCreditsTo"))
            ? field::integer(body, "resetCreditsTo", 0, 1000000000000LL, QStringLiteral("Invalid credits"))
            : 0;
    const bool wipeLog = field::boolean(body, "wipeActionLog", false);
    const auto user = m_db.row(
        QStringLiteral("SELECT id, username FROM users WHERE lower(username) = lower(?)"), {username});
    if (!user) {
        refuse(404, QStringLiteral("User not found"));
    }
    const qint64 userId = user->at(0).toLongLong();
    const std::optional<qint64> companyId = companyOf(userId);

    QJsonObject result{{QStringLiteral("username"), user->at(1).toString()},
                       {QStringLiteral("wipedActionLog"), wipeLog}};
    // These stay 0 for a player without a company; the request still succeeds and is logged.
    qint64 inventories = 0, facilities = 0, planets = 0, routes = 0, research = 0, actionLog = 0;

    Transaction tx(m_db);
    if (companyId) {
        const qint64 c = *companyId;
        m_db.lock(LockedRow::Company, c);
        const QString ofCompany = QStringLiteral("(SELECT id FROM facilities WHERE company_id = ?)");
        // Counted before the facilities are deleted, or it would be 0. Three facilities on two
        // planets give 2 here and 3 in the facilities count.
        planets = m_db.scalar(QStringLiteral(
                                  "SELECT COUNT(DISTINCT planet_id) FROM facilities WHERE company_id = ?"),
                              {c})
                      .toLongLong();
        // Inventories and interior modules are found through their facility, so both must go
        // before the facilities do.
        inventories =
            m_db.exec(QStringLiteral("DELETE FROM inventories WHERE facility_id IN ") + ofCompany, {c});
        m_db.exec(QStringLiteral("DELETE FROM interior_modules WHERE facility_id IN ") + ofCompany, {c});
        routes = m_db.exec(QStringLiteral("DELETE FROM surface_routes WHERE company_id = ?"), {c});
        routes += m_db.exec(QStringLiteral("DELETE FROM ship_routes WHERE company_id = ?"), {c});
        facilities = m_db.exec(QStringLiteral("DELETE FROM facilities WHERE company_id = ?"), {c});
        research = m_db.exec(QStringLiteral("DELETE FROM research WHERE company_id = ?"), {c});
        // The company and its memberships remain. The reset therefore reaches everyone in the
        // company, not only the named player.
        m_db.exec(QStringLiteral("UPDATE companies SET credits = ? WHERE id = ?"), {credits, c});
        result.insert(QStringLiteral("creditsAfterReset"), credits);
    }
    if (wipeLog) {
        actionLog = m_db.exec(QStringLiteral("DELETE FROM action_log WHERE user_id = ?"), {userId});
    }
    // Written under the administrator's id, with the player in the detail. It comes after the
    // wipe, so administrators who reset themselves with wipeActionLog still leave this entry.
    logAction(call.caller.userId, QStringLiteral("admin.reset"),
              {{QStringLiteral("userId"), userId}, {QStringLiteral("wipeActionLog"), wipeLog}});
    tx.commit();
    result.insert(QStringLiteral("deleted"), QJsonObject{{QStringLiteral("inventories"), inventories},
                                                         {QStringLiteral("facilities"), facilities},
                                                         {QStringLiteral("planetFacilities"), planets},
                                                         {QStringLiteral("transportRoutes"), routes},
                                                         {QStringLiteral("marketOrders"), 0},
                                                         {QStringLiteral("marketTrades"), 0},
                                                         {QStringLiteral("contracts"), 0},
                                                         {QStringLiteral("researchUnlocks"), research},
                                                         {QStringLiteral("actionLog"), actionLog}});
    if (companyId) {
        // Sent after the commit, so a listener that reads the store sees the emptied surfaces.
        // Planet 0 stands for possibly every planet, as the facilities may have been spread over
        // several.
        emit surfaceChanged(*companyId, 0);
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("result"), result}});
}
