/*
 * Answers the requests with which a player founds, shares and joins a company and looks at systems
 * and their markets. economyState is the starting point: it tells a caller without a company to
 * set one up, which createCompany does directly and joinCompany does with a code stored earlier by
 * createInvite. Failed checks leave through refuse(), which throws, so the lines after a check can
 * rely on it. The three handlers that write keep their rows and the action log between opening a
 * Transaction and its commit, and joinCompany announces the new member only after that commit.
 */
#include "api.h"
#include "database.h"
#include "game_rules.h"
#include "security.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Added to now() when an invite is stored: one made at 1000 expires at 87400, is still accepted at
// 87399 and is refused at 87400.
constexpr qint64 kInviteLifetime = 24 * 3600; // seconds

// A company as answers show it, from a row whose first three columns are its id, name and credits.
QJsonObject companyFromRow(const QVariantList& row)
{
    return QJsonObject{{QStringLiteral("id"), row.at(0).toLongLong()},
                       {QStringLiteral("name"), row.at(1).toString()},
                       {QStringLiteral("credits"), row.at(2).toLongLong()}};
}

} // namespace

// createCompany and joinCompany call this before their commit, so the answer comes from the row as
// their own transaction sees it. An unknown id throws 404, which also keeps such a caller from
// reaching its commit.
QJsonObject Api::companyJson(qint64 companyId)
{
    const auto row =
        m_db.row(QStringLiteral("SELECT id, name, credits FROM companies WHERE id = ?"), {companyId});
    if (!row) {
        refuse(404, QStringLiteral("Company not found"));
    }
    return companyFromRow(*row);
}

HttpResponse Api::economyState(Call& call)
{
    // Having no company is a normal state here, answered with 200, so this tests the optional
    // itself instead of using call.company(), which would throw 404.
    if (!call.caller.companyId) {
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("needsSetup"), true}});
    }
    const qint64 companyId = *call.caller.companyId;
    // The company and its warehouse stock in one statement: on a networked store every
    // statement is a round trip and a parse on the other side, and this is the call clients poll.
    const auto rows = m_db.rows(QStringLiteral("SELECT c.id, c.name, c.credits, s.resource_type, s.amount "
                                               "FROM companies c LEFT JOIN ("
                                               "SELECT i.resource_type, SUM(i.amount) AS amount "
                                               "FROM inventories i JOIN facilities f ON f.id = i.facility_id "
                                               "WHERE f.company_id = ? AND f.facility_type = 'warehouse' "
                                               "GROUP BY i.resource_type) s ON 1 = 1 "
                                               "WHERE c.id = ? ORDER BY s.resource_type"),
                                {companyId, companyId});
    if (rows.isEmpty()) {
        refuse(404, QStringLiteral("Company not found"));
    }
    // The join repeats the company's columns on each row, so the first row is enough. A company
    // with two kinds of stock gives two rows; one with none still gives one row, with null stock
    // columns, thanks to the LEFT JOIN. No rows at all therefore means that the company itself
    // does not exist.
    const QJsonObject company = companyFromRow(rows.first());
    QJsonArray inventory;
    for (const QVariantList& r : rows) {
        if (r.at(3).isNull()) {
            continue; // the company's row when it holds nothing in any warehouse
        }
        // The amount is already summed over the company's warehouses: 30 in one and 20 in another
        // arrive here as a single 50. Stock in other facility types is left out by the query.
        inventory.append(QJsonObject{{QStringLiteral("resourceType"), r.at(3).toString()},
                                     {QStringLiteral("amount"), r.at(4).toLongLong()}});
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("needsSetup"), false},
                                               {QStringLiteral("company"), company},
                                               {QStringLiteral("inventory"), inventory}});
}

HttpResponse Api::createCompany(Call& call)
{
    const QJsonObject body = call.body();
    // Trimmed before the length test, so a name made of blanks counts as empty and surrounding
    // blanks are never stored.
    const QString name = field::text(body, "name").trimmed();
    // size() counts UTF-16 units, so a character outside the basic plane, such as an emoji, uses
    // two of the 60.
    if (name.isEmpty() || name.size() > 60) {
        refuse(400, QStringLiteral("Invalid company name"));
    }
    // Trimming only cleans the ends; this catches a tab or line break inside the name.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            refuse(400, QStringLiteral("Invalid company name"));
        }
    }
    if (call.caller.companyId) {
        refuse(409, QStringLiteral("Company already exists"));
    }
    Transaction tx(m_db);
    // The new id links the founder's membership, the log entry and the answer, so the company row
    // has to be inserted before the others.
    const qint64 companyId =
        m_db.insert(QStringLiteral("INSERT INTO companies (name, credits, created_at) VALUES (?, ?, ?)"),
                    {name, m_settings.startCredits, now()});
    // The founder is stored as 'owner', while joinCompany stores later arrivals as 'member'. This
    // row is what ties the user to the company.
    m_db.exec(QStringLiteral(
                  "INSERT INTO members (user_id, company_id, role, joined_at) VALUES (?, ?, 'owner', ?)"),
              {call.caller.userId, companyId, now()});
    logAction(call.caller.userId, QStringLiteral("company.create"),
              {{QStringLiteral("companyId"), companyId}});
    const QJsonObject company = companyJson(companyId);
    tx.commit();
    return HttpResponse::json(201, QJsonObject{{QStringLiteral("company"), company}});
}

HttpResponse Api::createInvite(Call& call)
{
    const qint64 companyId = call.company();
    Transaction tx(m_db);
    // Clears the expired invites of every company, not just this one. The test is the exact
    // opposite of the one in joinCompany, so a row removed here could no longer be used to join.
    // Doing it before the draw also frees the old codes for reuse.
    m_db.exec(QStringLiteral("DELETE FROM invites WHERE expires_at <= ?"), {now()});
    QString code;
    // Draws again while the code is already taken, because joinCompany finds the company by code
    // alone and a duplicate would make that lookup ambiguous. An invalid QVariant means that no
    // row matched, which ends the loop.
    do {
        code = security::randomCode(8);
    } while (m_db.scalar(QStringLiteral("SELECT 1 FROM invites WHERE code = ?"), {code}).isValid());
    m_db.exec(
        QStringLiteral("INSERT INTO invites (code, company_id, created_by, expires_at) VALUES (?, ?, ?, ?)"),
        {code, companyId, call.caller.userId, now() + kInviteLifetime});
    // The code itself never goes into the log.
    logAction(call.caller.userId, QStringLiteral("coop.invite"), {});
    tx.commit();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("token"), code}});
}

// Turns an invite code into a membership. The code is judged before the caller's own state, so a
// bad code gives 404 even to someone who already has a company, and only a good one leads to the
// 409.
HttpResponse Api::joinCompany(Call& call)
{
    // Static, so the pattern is compiled once and not for each request. Codes of another shape get
    // the same 404 as unknown ones, without a query. If randomCode() ever changes its length or
    // alphabet, this pattern must change with it.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{8}$"));
    const QString code = call.params.at(0);
    if (!pattern.match(code).hasMatch()) {
        refuse(404, QStringLiteral("Invitation not found"));
    }
    const QVariant company = m_db.scalar(
        QStringLiteral("SELECT company_id FROM invites WHERE code = ? AND expires_at > ?"), {code, now()});
    if (!company.isValid()) {
        refuse(404, QStringLiteral("Invitation not found"));
    }
    if (call.caller.companyId) {
        refuse(409, QStringLiteral("Company already exists"));
    }
    const qint64 companyId = company.toLongLong();
    Transaction tx(m_db);
    m_db.exec(QStringLiteral(
                  "INSERT INTO members (user_id, company_id, role, joined_at) VALUES (?, ?, 'member', ?)"),
              {call.caller.userId, companyId, now()});
    logAction(call.caller.userId, QStringLiteral("coop.join"), {{QStringLiteral("companyId"), companyId}});
    const QJsonObject companyObject = companyJson(companyId);
    tx.commit();
    // Emitted after the commit, so that whoever reacts by reading the company finds the new member
    // already stored.
    emit memberJoined(companyId, call.caller.userId);
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("company"), companyObject}});
}

// Builds the nested answer from three flat queries: the system, its rings and all its planets,
// which are then sorted into their rings in memory. This keeps the number of queries at three
// however many rings there are.
HttpResponse Api::getSystem(Call& call)
{
    const qint64 systemId = pathId(call.params.at(0), QStringLiteral("System not found"));
    const auto system =
        m_db.row(QStringLiteral("SELECT id, seed, star_color FROM systems WHERE id = ?"), {systemId});
    if (!system) {
        refuse(404, QStringLiteral("System not found"));
    }
    QJsonArray rings;
    const auto ringRows = m_db.rows(
        QStringLiteral("SELECT ring_index, radius FROM rings WHERE system_id = ? ORDER BY ring_index"),
        {systemId});
    const auto planetRows =
        m_db.rows(QStringLiteral("SELECT ring_index, id, name, angle, biome, size, resources "
                                 "FROM planets WHERE system_id = ? ORDER BY ring_index, position"),
                  {systemId});
    for (const QVariantList& ring : ringRows) {
        QJsonArray planets;
        // Goes through the full planet list for each ring and keeps the matching ones. Their order
        // by position survives, because the rows were sorted by it within each ring. A ring
        // without planets still appears, with an empty list.
        for (const QVariantList& p : planetRows) {
            if (p.at(0).toLongLong() != ring.at(0).toLongLong()) {
                continue;
            }
            // The resources column holds a JSON array as text. It is parsed so that the client
            // gets a real array and not a quoted string; text that does not parse becomes an empty
            // array.
            planets.append(QJsonObject{
                {QStringLiteral("id"), p.at(1).toLongLong()},
                {QStringLiteral("name"), p.at(2).toString()},
                {QStringLiteral("angle"), p.at(3).toDouble()},
                {QStringLiteral("biome"), p.at(4).toString()},
                {QStringLiteral("size"), p.at(5).toString()},
                {QStringLiteral("resources"), QJsonDocument::fromJson(p.at(6).toString().toUtf8()).array()},
            });
        }
        rings.append(QJsonObject{{QStringLiteral("radius"), ring.at(1).toDouble()},
                                 {QStringLiteral("planets"), planets}});
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("id"), system->at(0).toLongLong()},
                                               {QStringLiteral("seed"), system->at(1).toLongLong()},
                                               {QStringLiteral("starColor"), system->at(2).toString()},
                                               {QStringLiteral("rings"), rings}});
}

HttpResponse Api::getSystemMarket(Call& call)
{
    const qint64 systemId = pathId(call.params.at(0), QStringLiteral("System not found"));
    const auto row = m_db.row(
        QStringLiteral("SELECT market_id, market_orbit_angle FROM systems WHERE id = ?"), {systemId});
    if (!row) {
        refuse(404, QStringLiteral("System not found"));
    }
    // Written by hand: the client lists prices in the order sent, and QJsonObject would sort the keys.
    QByteArray prices;
    for (const QString& resource : rules::pricedResources()) {
        if (!prices.isEmpty()) {
            prices += ',';
        }
        // Nothing is escaped here, so resource names must stay plain ASCII without quotes or
        // backslashes, or the answer stops being valid JSON.
        prices += '"' + resource.toLatin1() + "\":" + QByteArray::number(rules::basePrice(resource));
    }
    // QJsonDocument only takes an array or object at the top, so the number is wrapped in an array
    // and the brackets are cut off again: 1.5 becomes [1.5], then 1.5] and finally 1.5. The angle
    // is thus written just as the JSON writer formats numbers in other answers.
    const QByteArray angle =
        QJsonDocument(QJsonArray{row->at(1).toDouble()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    HttpResponse response;
    response.status = 200;
    response.body = "{\"market\":{\"id\":" + QByteArray::number(row->at(0).toLongLong()) +
                    ",\"orbitAngle\":" + angle + ",\"basePrices\":{" + prices + "}}}";
    return response;
}

HttpResponse Api::marketBook(Call& call)
{
    const QUrlQuery query(QString::fromUtf8(call.request.query));
    const QString resource = query.queryItemValue(QStringLiteral("resource"), QUrl::FullyDecoded);
    const QString region = query.queryItemValue(QStringLiteral("region"), QUrl::FullyDecoded);
    // The limit applies to the decoded text, where %20 counts as one character, and bounds what is
    // echoed back. A parameter that was not sent reads as an empty string and passes.
    if (resource.size() > 64 || region.size() > 64) {
        refuse(400, QStringLiteral("Invalid request"));
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("resource"), resource},
                                               {QStringLiteral("region"), region},
                                               {QStringLiteral("bids"), QJsonArray{}},
                                               {QStringLiteral("asks"), QJsonArray{}}});
}

HttpResponse Api::myOrders(Call&)
{
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("orders"), QJsonArray{}}});
}
