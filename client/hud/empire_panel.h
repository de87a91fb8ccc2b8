#pragma once

#include "json_read.h"
#include "protocol_records.h"
#include "realtime_channel.h"

#include <QAbstractListModel>
#include <QFuture>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <functional>

namespace velmora {

class HudFrame;

// What the empire panel needs from the services: the realtime channel's
// presence and activity subscriptions and its state request, and the
// invitation request of the REST client. Empty entries are skipped (a state
// request that cannot be made counts as failed).
struct EmpirePorts
{
    std::function<Unsubscribe(RealtimeChannel::PresenceListener)> onMemberPresence;
    std::function<Unsubscribe(RealtimeChannel::ActivityListener)> onPlayerActivity;
    std::function<QFuture<QJsonValue>()> requestState;
    std::function<QFuture<QJsonValue>()> createInvite;
};

// The text clipboard: write, then read back (the copy counts only when the
// clipboard gives the text back).
struct EmpireClipboard
{
    std::function<void(const QString&)> write;
    std::function<QString()> read;
};

// Runs the function once, the given milliseconds from now. The panel's own
// runs on the event loop; tests drive a clock of their own.
using EmpireScheduler = std::function<void(int ms, std::function<void()>)>;

// One member row as the list shows it.
struct EmpireMemberRow
{
    QString playerId; // the id as text ("" when the server sent none)
    QString username; // on one line; "—" when missing
    bool online = false;
    QString badge;    // "CHEF" or "MEMBRE"
    QString activity; // "" when no activity line shows

    friend bool operator==(const EmpireMemberRow&, const EmpireMemberRow&) = default;
};

// The member rows for the list view. A drawing with the same members in the
// same order changes only the rows that differ, so a presence or activity
// event touches one delegate, not the whole list.
class EmpireMemberModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { PlayerIdRole = Qt::UserRole + 1, UsernameRole, OnlineRole, BadgeRole, ActivityRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<EmpireMemberRow>& rows() const { return m_rows; }
    // Brings the rows in line with `rows`.
    void setRows(QList<EmpireMemberRow> rows);

private:
    QList<EmpireMemberRow> m_rows;
};

// The empire panel: the members of the player's empire with their presence,
// what each is doing and their role, and invitation codes to hand to an ally.
// Live only while open: opening subscribes to the channel and asks for the
// members, closing ends the subscriptions and forgets members and activity.
// Answers and timers of an earlier opening change nothing.
class EmpirePanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the HUD frame")

    // False until the first opening: the body shows "Chargement…" meanwhile.
    Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)
    // What the member list shows instead of rows: "Chargement…", "Aucun
    // membre", or "" when it shows rows.
    Q_PROPERTY(QString listText READ listText NOTIFY listChanged)
    Q_PROPERTY(QAbstractItemModel* members READ memberModel CONSTANT)
    // The invitation box: the code, and whether the box shows.
    Q_PROPERTY(QString inviteToken READ inviteToken NOTIFY inviteChanged)
    Q_PROPERTY(bool inviteBoxVisible READ inviteBoxVisible NOTIFY inviteChanged)
    // "Copié !" under the box.
    Q_PROPERTY(bool copyOkVisible READ copyOkVisible NOTIFY inviteChanged)
    // The error line under the section.
    Q_PROPERTY(QString inviteError READ inviteError NOTIFY inviteChanged)
    Q_PROPERTY(bool inviteErrorVisible READ inviteErrorVisible NOTIFY inviteChanged)

public:
    // How long a state request may stay unanswered before the list gives up.
    static constexpr int stateTimeoutMs = 5000;
    // How long "Copié !" stays after a copy.
    static constexpr int copyOkMs = 2000;

    explicit EmpirePanel(QObject* parent = nullptr);
    ~EmpirePanel() override;

    void setPorts(EmpirePorts ports) { m_ports = std::move(ports); }
    void setClipboard(EmpireClipboard clipboard) { m_clipboard = std::move(clipboard); }
    void setScheduler(EmpireScheduler scheduler) { m_schedule = std::move(scheduler); }

    // Rebuilds the body, subscribes afresh and asks for the members.
    void openEmpirePanel();
    // Ends the subscriptions and forgets members and activity.
    void closeEmpirePanel();
    // Draws the member list from the members and their activity.
    void renderMemberList();
    // Back to the first look (at HUD removal): closed, nothing drawn.
    void reset();

    bool isOpen() const { return m_open; }
    bool drawn() const { return m_drawn; }
    bool loading() const { return m_loading; }
    QString listText() const;
    EmpireMemberModel* memberModel() { return &m_model; }
    const QList<EmpireMemberRow>& rows() const { return m_model.rows(); }
    QString inviteToken() const { return m_inviteToken; }
    bool inviteBoxVisible() const { return m_inviteBoxVisible; }
    bool copyOkVisible() const { return m_copyOkVisible; }
    QString inviteError() const { return m_inviteError; }
    bool inviteErrorVisible() const { return m_inviteErrorVisible; }

public slots:
    // "Générer un lien": asks for a code; the newest press's answer counts.
    void generateInvite();
    // "Copier": the code to the clipboard, "Copié !" for a while on success.
    void copyInvite();

signals:
    void drawnChanged();
    void listChanged();
    void inviteChanged();

private:
    void onPresence(const MemberPresence& presence);
    void onActivity(const PlayerActivity& activity);
    // Applies the state answer of the opening `generation`.
    void applyState(quint64 generation, const QList<EmpireMember>& members);
    void endSubscriptions();
    void showInviteError(const QString& text);
    void after(int ms, std::function<void()> fn);

    EmpirePorts m_ports;
    EmpireClipboard m_clipboard;
    EmpireScheduler m_schedule;

    bool m_open = false;
    bool m_drawn = false;
    bool m_loading = false;
    // Grows at each opening and closing: answers and timers of another opening are dropped.
    quint64 m_generation = 0;
    // Grows at each press of "Générer un lien" and with each opening.
    quint64 m_inviteRequest = 0;
    Unsubscribe m_presenceHandle;
    Unsubscribe m_activityHandle;
    QList<EmpireMember> m_empireMembers;
    QHash<json::JsonId, PlayerActivity> m_memberActivity;
    EmpireMemberModel m_model;

    QString m_inviteToken;
    bool m_inviteBoxVisible = false;
    bool m_copyOkVisible = false;
    QString m_inviteError;
    bool m_inviteErrorVisible = false;
};

// Plugs the empire panel of `hud` into the services: the HUD starts it when
// the panel opens and ends it when the panel closes, is swapped out, surface
// mode ends or the HUD goes.
void installEmpirePanel(HudFrame& hud, EmpirePorts ports);

// The text of a member's last activity: "Sur " and the planet, "Sur une
// planète", "En orbite", or "" when none was received.
QString activityText(const PlayerActivity* activity);

} // namespace velmora
