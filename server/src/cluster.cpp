/*
 * Shares presence, activity, surface changes and joins between server instances through the
 * database. The publish methods send a small JSON event whose "k" names its kind, and
 * onNotification() on each listening instance reads what else it needs from the store and passes
 * the result to that instance's own sessions. Presence is one row per instance and player, and
 * presenceRow() turns changes in those rows into events. sweep() uses the same path for instances
 * that are gone, so their players go offline just as if they had disconnected. start() has to
 * succeed before events from the channel arrive here.
 */
#include "cluster.h"

#include "api.h"
#include "database.h"
#include "realtime.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdio>

namespace {

// Relayed activity rows only need to live until every instance has read them.
constexpr qint64 kActivityRetention = 60; // seconds

// Gives -1 for a missing, non-numeric or negative field, a value no generated id takes, so a
// lookup with it finds no row. JSON numbers are read as doubles, which hold whole ids exactly up
// to 2^53.
qint64 idField(const QJsonObject& event, const char* key)
{
    const QJsonValue v = event.value(QLatin1String(key));
    return v.isDouble() && v.toDouble() >= 0 ? static_cast<qint64>(v.toDouble()) : -1;
}

} // namespace

Cluster::Cluster(Database& db, Api& api, Realtime& realtime, QObject* parent)
    : QObject(parent), m_db(db), m_api(api), m_realtime(realtime)
{}

bool Cluster::start()
{
    // The channel name is ignored in the callback because this is the one channel subscribed to
    // here.
    return m_db.listen(QString::fromLatin1(kChannel), this,
                       [this](const QString&, const QByteArray& payload) { onNotification(payload); });
}

// Does not catch DbError itself; the public publish methods and sweep() do. Inside a transaction
// PostgreSQL holds a NOTIFY back until the commit, which presenceRow() and publishActivity() build
// on.
void Cluster::publish(const QJsonObject& event)
{
    m_db.notify(QString::fromLatin1(kChannel), QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// Must run inside a transaction, as both callers arrange: the row lock has to last until the
// changed row and its event are committed together. Without that, two instances could count at the
// same moment and both, or neither, report the change.
void Cluster::presenceRow(qint64 userId, bool online, const QString& instanceId)
{
    // The player's row lock orders presence changes from all instances, so exactly one of them
    // sees the first session open or the last one close.
    m_db.lock(LockedRow::User, userId);
    if (online) {
        m_db.exec(QStringLiteral("INSERT INTO presence (instance_id, user_id) VALUES (?, ?) "
                                 "ON CONFLICT (instance_id, user_id) DO NOTHING"),
                  {instanceId, userId});
    } else {
        m_db.exec(QStringLiteral("DELETE FROM presence WHERE instance_id = ? AND user_id = ?"),
                  {instanceId, userId});
    }
    const qint64 instances =
        m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM presence WHERE user_id = ?"), {userId}).toLongLong();
    // The count after the change decides. A player on instance A who also opens a session on B
    // makes it 2, and closing A makes it 1 with online false, so neither is published; closing B
    // makes it 0 and sends the offline event.
    if (online ? instances == 1 : instances == 0) {
        publish(QJsonObject{{QStringLiteral("k"), QStringLiteral("presence")},
                            {QStringLiteral("u"), userId},
                            {QStringLiteral("on"), online}});
    }
}

// A store failure is logged and not passed on, so the caller's session handling carries on without
// the shared presence.
void Cluster::publishPresence(qint64 userId, bool online)
{
    try {
        Transaction tx(m_db);
        presenceRow(userId, online, m_db.instanceId());
        tx.commit();
    } catch (const DbError& e) {
        std::fprintf(stderr, "velmora-server: presence not shared: %s\n", e.what());
    }
}

void Cluster::publishActivity(qint64 userId, const QJsonObject& activity)
{
    try {
        Transaction tx(m_db);
        // The body goes into a table and only its id into the event, since PostgreSQL limits a
        // NOTIFY payload to just under 8000 bytes by default. Row and event share one transaction,
        // so a listener that hears the id can already read the row.
        const qint64 id =
            m_db.insert(QStringLiteral("INSERT INTO activity_events (user_id, at, body) VALUES (?, ?, ?)"),
                        {userId, QDateTime::currentSecsSinceEpoch(),
                         QString::fromUtf8(QJsonDocument(activity).toJson(QJsonDocument::Compact))});
        publish(QJsonObject{{QStringLiteral("k"), QStringLiteral("activity")}, {QStringLiteral("id"), id}});
        tx.commit();
    } catch (const DbError&) {
        // Activity is a passing hint; without the store it is dropped.
    }
}

void Cluster::publishSurface(qint64 companyId, qint64 planetId)
{
    try {
        publish(QJsonObject{{QStringLiteral("k"), QStringLiteral("surface")},
                            {QStringLiteral("c"), companyId},
                            {QStringLiteral("p"), planetId}});
    } catch (const DbError&) {
        // The change itself is committed; clients see it on their next read.
    }
}

// Has a kind of its own because joining changes no presence row; the receiver looks up whether the
// player is online when it handles the event.
void Cluster::publishJoined(qint64 companyId, qint64 userId)
{
    try {
        publish(QJsonObject{{QStringLiteral("k"), QStringLiteral("joined")},
                            {QStringLiteral("c"), companyId},
                            {QStringLiteral("u"), userId}});
    } catch (const DbError&) {
    }
}

bool Cluster::isOnline(qint64 userId)
{
    // A player may have a row for several instances, and scalar() takes the first; with no row it
    // returns an invalid QVariant. Rows of an instance that is gone still count until sweep()
    // removes them. Unlike the publish methods this lets DbError through to the caller.
    return m_db.scalar(QStringLiteral("SELECT 1 FROM presence WHERE user_id = ?"), {userId}).isValid();
}

void Cluster::onNotification(const QByteArray& payload)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    const QJsonObject event = doc.object();
    const QString kind = event.value(QStringLiteral("k")).toString();
    if (error.error != QJsonParseError::NoError || !doc.isObject() || kind.isEmpty()) {
        // Only this server writes to the channel; anything else is noted once and dropped.
        std::fprintf(stderr, "velmora-server: dropped an unreadable event notification (%lld bytes)\n",
                     static_cast<long long>(payload.size()));
        return;
    }
    try {
        if (kind == QLatin1String("presence")) {
            const qint64 userId = idField(event, "u");
            // A player without a company has no members to tell, so the event ends here.
            if (const auto companyId = m_api.companyOf(userId)) {
                m_realtime.sendToMembers(
                    *companyId, userId, QStringLiteral("member_presence"),
                    QJsonObject{{QStringLiteral("playerId"), userId},
                                {QStringLiteral("online"), event.value(QStringLiteral("on")).toBool()}});
            }
        } else if (kind == QLatin1String("activity")) {
            const auto row =
                m_db.row(QStringLiteral("SELECT user_id, body FROM activity_events WHERE id = ?"),
                         {idField(event, "id")});
            // The row may already have been swept, or the id was unreadable and became -1.
            if (!row) {
                return;
            }
            const qint64 userId = row->at(0).toLongLong();
            if (const auto companyId = m_api.companyOf(userId)) {
                m_realtime.sendToMembers(*companyId, userId, QStringLiteral("player_activity"),
                                         QJsonDocument::fromJson(row->at(1).toString().toUtf8()).object());
            }
        } else if (kind == QLatin1String("surface")) {
            QJsonObject out;
            // Planet 0 and an unreadable id both leave the key out, which tells clients that any
            // planet may have changed.
            if (const qint64 planetId = idField(event, "p"); planetId > 0) {
                out.insert(QStringLiteral("planetId"), planetId);
            }
            m_realtime.sendToMembers(idField(event, "c"), 0, QStringLiteral("surface_update"), out);
        } else if (kind == QLatin1String("joined")) {
            const qint64 userId = idField(event, "u");
            m_realtime.sendToMembers(idField(event, "c"), userId, QStringLiteral("member_presence"),
                                     QJsonObject{{QStringLiteral("playerId"), userId},
                                                 {QStringLiteral("online"), isOnline(userId)}});
        }
    } catch (const DbError&) {
        // The store went away between the notification and the read; the event is lost with it.
    }
}

void Cluster::sweep(qint64 now)
{
    try {
        // The time is in seconds, like the one publishActivity() stores. With now at 1000, rows
        // before 940 go and a row at exactly 940 stays.
        m_db.exec(QStringLiteral("DELETE FROM activity_events WHERE at < ?"), {now - kActivityRetention});
        const QStringList live = m_db.liveInstances();
        // Holds the presence rows of live instances too; the loop passes over those.
        const auto stale = m_db.rows(QStringLiteral("SELECT instance_id, user_id FROM presence"));
        for (const QVariantList& r : stale) {
            if (live.contains(r.at(0).toString())) {
                continue;
            }
            // A transaction for each row keeps only one player locked at a time, and rows already
            // cleared stay cleared if a later one fails. Going through presenceRow() keeps a
            // player who is still on another instance from being reported offline.
            Transaction tx(m_db);
            presenceRow(r.at(1).toLongLong(), false, r.at(0).toString());
            tx.commit();
        }
    } catch (const DbError&) {
        // Tried again on the next tick.
    }
}
