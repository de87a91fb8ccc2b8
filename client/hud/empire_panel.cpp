/*
 * Drives the empire panel from opening to closing. Opening draws an empty loading list, subscribes
 * to presence and activity, then asks for the members; applyState stores the answer, and
 * renderMemberList joins it with the last activity per player into rows for the model. Later
 * events change the stored members or activities and draw again by the same path. Two counters tie
 * asynchronous work to its origin, m_generation for the list and the timers and m_inviteRequest
 * for invitation codes, so a late result finds another number and does nothing.
 */
#include "empire_panel.h"

#include "account_flow.h"
#include "api_error.h"
#include "hud_frame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTimer>

namespace velmora {

namespace {

const QString loadingText = QStringLiteral("Chargement…");
const QString noMembersText = QStringLiteral("Aucun membre");

// Server and player texts shown on one line: line and paragraph breaks become blanks.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return text;
}

// A null `activity` gives an empty activity line. A missing online flag counts as offline, and a
// role other than "owner" gets the member badge.
EmpireMemberRow memberRow(const EmpireMember& member, const PlayerActivity* activity)
{
    EmpireMemberRow row;
    row.playerId = member.playerId ? member.playerId->toText() : QString();
    row.username = member.username ? oneLine(*member.username) : QStringLiteral("—");
    row.online = member.online.value_or(false);
    row.badge = member.role == u"owner" ? QStringLiteral("CHEF") : QStringLiteral("MEMBRE");
    row.activity = activityText(activity);
    return row;
}

} // namespace

QString activityText(const PlayerActivity* activity)
{
    if (!activity) {
        return {};
    }
    if (activity->activity == u"surface") {
        const QString planet = activity->planetName ? oneLine(*activity->planetName) : QString();
        return QStringLiteral("Sur ") + (planet.isEmpty() ? QStringLiteral("une planète") : planet);
    }
    return QStringLiteral("En orbite");
}

int EmpireMemberModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant EmpireMemberModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const EmpireMemberRow& row = m_rows.at(index.row());
    switch (role) {
    case PlayerIdRole:
        return row.playerId;
    case UsernameRole:
        return row.username;
    case OnlineRole:
        return row.online;
    case BadgeRole:
        return row.badge;
    case ActivityRole:
        return row.activity;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmpireMemberModel::roleNames() const
{
    return {{PlayerIdRole, "playerId"},
            {UsernameRole, "username"},
            {OnlineRole, "online"},
            {BadgeRole, "badge"},
            {ActivityRole, "activity"}};
}

void EmpireMemberModel::setRows(QList<EmpireMemberRow> rows)
{
    // Rows are matched by player id and position. Going from [a, b] to [a, b] with b now online
    // emits dataChanged for row 1 alone; [b, a] or a third member resets the model, which makes
    // views rebuild their delegates.
    bool sameMembers = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameMembers && i < rows.size(); ++i) {
        sameMembers = rows.at(i).playerId == m_rows.at(i).playerId;
    }
    if (!sameMembers) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i) != m_rows.at(i)) {
            m_rows[i] = rows.at(i);
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
}

EmpirePanel::EmpirePanel(QObject* parent) : QObject(parent), m_model(this)
{
    // The model is a plain member, so the QML engine must not take ownership and delete it.
    QQmlEngine::setObjectOwnership(&m_model, QQmlEngine::CppOwnership);
    m_clipboard.write = [](const QString& text) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(text);
        }
    };
    m_clipboard.read = [] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    };
    // With the panel as context, Qt drops a pending call when the panel is destroyed, so the
    // functions may hold `this`.
    m_schedule = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
}

EmpirePanel::~EmpirePanel()
{
    // The channel outlives us: its lists must not keep our handlers.
    endSubscriptions();
}

void EmpirePanel::after(int ms, std::function<void()> fn)
{
    if (m_schedule) {
        m_schedule(ms, std::move(fn));
    }
}

QString EmpirePanel::listText() const
{
    if (m_loading) {
        return loadingText;
    }
    return m_model.rows().isEmpty() ? noMembersText : QString();
}

// Leaves both handles empty, so a second call, as when closing is followed by destruction, ends
// nothing twice.
void EmpirePanel::endSubscriptions()
{
    // Taken out first: a handle may end up calling back into us.
    const Unsubscribe presence = std::exchange(m_presenceHandle, nullptr);
    const Unsubscribe activity = std::exchange(m_activityHandle, nullptr);
    callIfSet(presence);
    callIfSet(activity);
}

void EmpirePanel::openEmpirePanel()
{
    const quint64 generation = ++m_generation;
    ++m_inviteRequest;
    m_open = true;

    // A fresh body: the list loading, the invitation parts hidden.
    m_loading = true;
    m_empireMembers.clear();
    m_model.setRows({});
    m_inviteToken.clear();
    m_inviteBoxVisible = false;
    m_copyOkVisible = false;
    m_inviteError.clear();
    m_inviteErrorVisible = false;
    emit inviteChanged();
    emit listChanged();
    if (!m_drawn) {
        m_drawn = true;
        emit drawnChanged();
    }

    // Reopening without a close in between must not leave two sets of handlers. Subscribing before
    // the request means that an activity arriving first is kept in m_memberActivity and shows once
    // the members are drawn.
    endSubscriptions();
    m_memberActivity.clear();
    if (m_ports.onMemberPresence) {
        m_presenceHandle = m_ports.onMemberPresence([this](const MemberPresence& p) { onPresence(p); });
    }
    if (m_ports.onPlayerActivity) {
        m_activityHandle = m_ports.onPlayerActivity([this](const PlayerActivity& a) { onActivity(a); });
    }

    // No answer within the time-out counts as a failed request.
    after(stateTimeoutMs, [this, generation] {
        if (generation == m_generation && m_loading) {
            applyState(generation, {});
        }
    });
    // Without a request port the list goes straight to its empty text; a failed request ends the
    // same way through onFailed.
    if (!m_ports.requestState) {
        applyState(generation, {});
        return;
    }
    m_ports.requestState()
        .then(this, [this, generation](
                        const QJsonValue& answer) { applyState(generation, readEmpireMembers(answer)); })
        .onFailed(this, [this, generation] { applyState(generation, {}); });
}

void EmpirePanel::applyState(quint64 generation, const QList<EmpireMember>& members)
{
    // Another opening's answer, or one that comes after the list gave up.
    if (generation != m_generation || !m_loading) {
        return;
    }
    // Cleared before drawing, because renderMemberList returns while the list is loading.
    m_loading = false;
    m_empireMembers = members;
    renderMemberList();
    // Needed even when no member came: the rows stay empty, so renderMemberList announces nothing,
    // yet the text goes from "Chargement…" to "Aucun membre".
    emit listChanged();
}

void EmpirePanel::renderMemberList()
{
    if (m_loading) {
        return;
    }
    QList<EmpireMemberRow> rows;
    rows.reserve(m_empireMembers.size());
    for (const EmpireMember& member : m_empireMembers) {
        // A member without an id, or with no activity received, ends at constEnd() and is drawn
        // with a null activity.
        const auto found =
            member.playerId ? m_memberActivity.constFind(*member.playerId) : m_memberActivity.constEnd();
        rows.append(memberRow(member, found == m_memberActivity.constEnd() ? nullptr : &*found));
    }
    // listText depends on whether there are rows, so going from empty to filled or back has to be
    // announced.
    const bool wasEmpty = m_model.rows().isEmpty();
    m_model.setRows(std::move(rows));
    if (wasEmpty != m_model.rows().isEmpty()) {
        emit listChanged();
    }
}

// Changes a member already in the list; an event for another player, or one that comes before the
// members do, has no effect. The flag is stored in m_empireMembers because each drawing builds its
// rows from there.
void EmpirePanel::onPresence(const MemberPresence& presence)
{
    if (!m_open || !presence.playerId || !presence.online) {
        return;
    }
    for (EmpireMember& member : m_empireMembers) {
        if (member.playerId == presence.playerId) {
            member.online = *presence.online;
            renderMemberList();
            return;
        }
    }
}

// Keeps the last activity per player. While the list loads the drawing is skipped and applyState
// picks the entry up later; a player outside the list is stored without getting a row.
void EmpirePanel::onActivity(const PlayerActivity& activity)
{
    if (!m_open || !activity.playerId) {
        return;
    }
    m_memberActivity.insert(*activity.playerId, activity);
    renderMemberList();
}

void EmpirePanel::closeEmpirePanel()
{
    // Advancing both counters makes a pending state answer, its time-out, the copy timer and a
    // pending invitation miss their number.
    ++m_generation;
    ++m_inviteRequest;
    m_open = false;
    endSubscriptions();
    m_empireMembers.clear();
    m_memberActivity.clear();
    // The list stays as last drawn in the hidden panel; the next opening rebuilds it.
}

void EmpirePanel::reset()
{
    // Closing comes first, so that no pending answer can refill what is cleared below.
    closeEmpirePanel();
    m_loading = false;
    m_model.setRows({});
    m_inviteToken.clear();
    m_inviteBoxVisible = false;
    m_copyOkVisible = false;
    m_inviteError.clear();
    m_inviteErrorVisible = false;
    emit inviteChanged();
    emit listChanged();
    if (m_drawn) {
        m_drawn = false;
        emit drawnChanged();
    }
}

void EmpirePanel::showInviteError(const QString& text)
{
    m_inviteError = text;
    m_inviteErrorVisible = true;
    emit inviteChanged();
}

// An earlier code and its box stay while the new request runs, and also if it fails; just the
// error line is hidden at the press. Closing the panel advances m_inviteRequest too, so a code
// that arrives afterwards is not shown.
void EmpirePanel::generateInvite()
{
    if (!m_open) {
        return;
    }
    const quint64 request = ++m_inviteRequest;
    if (m_inviteErrorVisible) {
        m_inviteErrorVisible = false;
        emit inviteChanged();
    }
    if (!m_ports.createInvite) {
        return;
    }
    // Only the newest press counts: an older answer, late or not, is dropped.
    m_ports.createInvite()
        .then(this,
              [this, request](const QJsonValue& answer) {
                  if (request != m_inviteRequest) {
                      return;
                  }
                  const std::optional<QString> token = json::readString(answer.toObject(), u"token");
                  if (!token || token->isEmpty()) {
                      showInviteError(errorLineText(QStringLiteral("Données invalides")));
                      return;
                  }
                  m_inviteToken = *token;
                  m_inviteBoxVisible = true;
                  emit inviteChanged();
              })
        .onFailed(this,
                  [this, request](const ApiError& error) {
                      if (request == m_inviteRequest) {
                          showInviteError(errorLineText(error.message()));
                      }
                  })
        .onFailed(this, [this, request] {
            // Reached by failures other than ApiError, which the handler above takes; there is no
            // message to pass on.
            if (request == m_inviteRequest) {
                showInviteError(errorLineText(QString()));
            }
        });
}

void EmpirePanel::copyInvite()
{
    if (!m_open || !m_inviteBoxVisible || !m_clipboard.write || !m_clipboard.read) {
        return;
    }
    m_clipboard.write(m_inviteToken);
    // A clipboard that does not give the code back failed: nothing shows.
    if (m_clipboard.read() != m_inviteToken) {
        return;
    }
    if (!m_copyOkVisible) {
        m_copyOkVisible = true;
        emit inviteChanged();
    }
    // Each copy hides it on its own time; the earliest pending one wins.
    const quint64 generation = m_generation;
    // With copies at 0 and 1500 ms, the first timer hides the text at 2000 ms, and the second, at
    // 3500 ms, finds it hidden unless another copy has shown it again.
    after(copyOkMs, [this, generation] {
        if (generation == m_generation && m_copyOkVisible) {
            m_copyOkVisible = false;
            emit inviteChanged();
        }
    });
}

void installEmpirePanel(HudFrame& hud, EmpirePorts ports)
{
    EmpirePanel* panel = hud.empire();
    // A panel that is already open keeps its present subscriptions; the new ones are used from the
    // next opening.
    panel->setPorts(std::move(ports));
    hud.startEmpirePanel = [panel] { panel->openEmpirePanel(); };
    hud.endEmpirePanel = [panel] { panel->closeEmpirePanel(); };
}

} // namespace velmora
