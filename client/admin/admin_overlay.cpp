/*
 * Keeps the admin panel's logic apart from its QML view: the admin state and calibration records
 * go out as one snapshot map, and the view's edits come back through the setters and commands.
 * draw() is the centre; it builds the snapshot, announces it, places the view and lets the gizmo
 * follow, or takes the panel down when the menu is closed. A player reset passes through
 * resetCommand(), confirmAccepted(), runReset() and finishReset(), with the busy flag and the open
 * question holding back a second one. Its answers carry the session generation they began in and
 * are ignored once that has moved on.
 */
#include "admin_overlay.h"

#include "api_client.h"
#include "api_error.h"
#include "find_named.h"

#include <QJsonObject>
#include <QLocale>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora::admin {

namespace {

// Above this a double no longer holds every whole number; larger entries are capped.
constexpr double maxWholeCredits = 9007199254740992.0; // 2^53

const QString viewUrl = QStringLiteral("qrc:/qt-project.org/imports/Velmora/Admin/AdminOverlayView.qml");

// A number as plain digits: no exponent, no trailing zeros, "n/a" when it is not finite.
QString plainNumber(double value)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("n/a");
    }
    // The range test comes before the cast, because converting a double that does not fit into
    // qint64 is undefined.
    if (value == std::floor(value) && std::fabs(value) < maxWholeCredits) {
        return QString::number(static_cast<qint64>(value));
    }
    QString text = QString::number(value, 'f', 6);
    // Six decimals were asked for, so the text has a point and the loop stops there at the latest;
    // zeros before it are kept. 0.25 goes from "0.250000" to "0.25", and 0.0000001 from "0.000000"
    // through "0." to "0".
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

// A missing key and a value of another type both read "n/a", so an incomplete answer still gives a
// full report.
QString optionalNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? plainNumber(value.toDouble()) : QStringLiteral("n/a");
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("oui") : QStringLiteral("non");
}

// A typed number: "." or "," as the decimal separator; nothing for other text.
std::optional<double> parseNumber(const QString& text)
{
    // The C locale makes the result independent of the system language. "1,5" gives 1.5, "1,234.5"
    // becomes "1.234.5" and is refused, and "inf" is refused by the finite test.
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t.replace(QChar(0x2212), QLatin1Char('-')); // typographic minus
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Translates an input's object name into its key in the tuning JSON. Null for other names tells
// commitTuningField() to change nothing.
const char* tuningKey(const QString& objectName)
{
    if (objectName == u"admin-extractor-scale") {
        return "scaleMul";
    }
    if (objectName == u"admin-extractor-offset") {
        return "surfaceOffset";
    }
    if (objectName == u"admin-extractor-rotx") {
        return "rotXDeg";
    }
    if (objectName == u"admin-extractor-roty") {
        return "rotYDeg";
    }
    if (objectName == u"admin-extractor-rotz") {
        return "rotZDeg";
    }
    return nullptr;
}

QString antennaPreset(const surface::AntennaOffset& offset)
{
    return QStringLiteral("antenna_offset x=%1 y=%2 z=%3")
        .arg(QString::number(offset.x, 'f', 3), QString::number(offset.y, 'f', 3),
             QString::number(offset.z, 'f', 3));
}

} // namespace

// Lists extractors, then drones, then antennas. The value is "kind:n" counted from 0, which
// setTargetValue() takes apart again, while the label counts from 1. The selected row is a
// position in the whole list: with 3 buildings, drone 1 is row 4.
QVariantList adminTargetOptions(const AdminTargets& targets, const QString& type, int idx, int* selected)
{
    QVariantList options;
    // Stays -1 when the state names a target that is not listed, such as drone 2 when there are
    // only two drones.
    int chosen = -1;
    const auto add = [&](const QString& kind, int n, const QString& text) {
        if (kind == type && n == idx) {
            // Read before the append, so the size is the row this option is about to take.
            chosen = static_cast<int>(options.size());
        }
        options.append(QVariantMap{{QStringLiteral("value"), kind + QLatin1Char(':') + QString::number(n)},
                                   {QStringLiteral("text"), text}});
    };
    for (int n = 0; n < targets.buildings; ++n) {
        add(QStringLiteral("extractor"), n, QString::fromUtf8("🏗 Extracteur #%1").arg(n + 1));
    }
    for (int n = 0; n < targets.droneRouteIds.size(); ++n) {
        QString text = QString::fromUtf8("🚁 Drone #%1").arg(n + 1);
        const QString& routeId = targets.droneRouteIds.at(n);
        if (!routeId.isEmpty()) {
            text += QStringLiteral(" (") + routeId.left(6) + QLatin1Char(')');
        }
        add(QStringLiteral("drone"), n, text);
    }
    for (int n = 0; n < targets.buildings; ++n) {
        add(QStringLiteral("lampes"), n, QString::fromUtf8("⚡ Antennes #%1").arg(n + 1));
    }
    if (selected) {
        *selected = chosen;
    }
    return options;
}

// Unreadable or negative text counts as 0 and fractions are dropped: "1600.9" gives 1600, "-5"
// gives 0. The cap is applied before the cast, so an entry like 1e300 becomes 2^53 instead of
// overflowing qint64.
qint64 creditsFromText(const QString& text)
{
    QString t = text.trimmed();
    bool ok = false;
    const double value = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(value) || value < 0) {
        return 0;
    }
    return static_cast<qint64>(std::floor(std::min(value, maxWholeCredits)));
}

// An answer without a "result" object sets *ok to false and returns no text; ok must not be null.
// Missing details inside the result do not fail it, they show as "n/a".
QString resetSuccessText(const QJsonValue& answer, const QString& sentName, bool* ok)
{
    const QJsonValue resultValue = answer.toObject().value(QStringLiteral("result"));
    *ok = resultValue.isObject();
    if (!*ok) {
        return QString();
    }
    const QJsonObject result = resultValue.toObject();
    const QJsonValue name = result.value(QStringLiteral("username"));
    const QJsonValue wiped = result.value(QStringLiteral("wipedActionLog"));
    const QJsonObject deleted = result.value(QStringLiteral("deleted")).toObject();
    const auto count = [&deleted](const char* key) { return optionalNumber(deleted, QLatin1String(key)); };
    // Each piece fills its own placeholders before the pieces are joined, so a "%1" inside a user
    // name is not replaced by a later argument.
    return QStringLiteral("OK: %1 reset.\n").arg(name.isString() ? name.toString() : sentName) +
           QStringLiteral("Credits apres reset: %1\n")
               .arg(optionalNumber(result, QStringLiteral("creditsAfterReset"))) +
           QStringLiteral("Wipe action log: %1\n")
               .arg(wiped.isBool() ? yesNo(wiped.toBool()) : QStringLiteral("n/a")) +
           QStringLiteral(
               "Supprimes -> inv:%1, fac:%2, pf:%3, routes:%4, orders:%5, trades:%6, contracts:%7, "
               "research:%8, logs:%9")
               .arg(count("inventories"), count("facilities"), count("planetFacilities"),
                    count("transportRoutes"), count("marketOrders"), count("marketTrades"),
                    count("contracts"), count("researchUnlocks"), count("actionLog"));
}

AdminOverlay::AdminOverlay(AdminState& state, const SessionState& session, ApiClient& api,
                           surface::CalibrationRecords& calibration, surface::CalibrationStore* store,
                           const QString& defaultUser, QObject* parent)
    : QObject(parent), m_state(state), m_session(session), m_api(api), m_calibration(calibration),
      m_store(store), m_defaultUser(defaultUser)
{
    // The name and the fields are filled here so that they hold usable values before the first
    // draw().
    m_state.targetUsername = m_defaultUser;
    syncFields();
}

AdminOverlay::~AdminOverlay()
{
    ++m_sessionGeneration;
    if (m_view) {
        // Deleted at once, not later as in dropView(), because the view holds this object as its
        // overlay property and must not outlive it.
        m_view->setParentItem(nullptr);
        delete m_view;
    }
}

QQuickItem* AdminOverlay::view() const
{
    return m_view;
}

void AdminOverlay::open()
{
    m_state.menuOpen = true;
    draw();
}

void AdminOverlay::close()
{
    m_state.menuOpen = false;
    draw();
}

// draw() does nothing outside an admin session, so the panel is taken down step by step here,
// whether or not the session flag has already been cleared.
void AdminOverlay::endSession()
{
    ++m_sessionGeneration; // a reset still on its way finishes unheard
    if (m_confirmOpen) {
        m_confirmOpen = false;
        emit confirmChanged();
    }
    // The fresh state also has to bring busy back to its default, since finishReset() will ignore
    // the abandoned reset.
    m_state = AdminState{};
    m_state.targetUsername = m_defaultUser;
    // The gizmo lets go of what it holds and is switched off with the state.
    if (ports.gizmoSetup) {
        ports.gizmoSetup();
    }
    if (ports.gizmoAttach) {
        ports.gizmoAttach();
    }
    QQuickItem* overlay = ports.findOverlay ? ports.findOverlay() : nullptr;
    if (overlay) {
        overlay->setVisible(false);
        overlay->setEnabled(false);
    }
    dropView();
    m_snapshot.clear();
    emit changed();
}

// Replaces just the two entries that depend on the records. A full draw() would also rebuild the
// target list and run the gizmo ports. An empty snapshot means the panel is closed and has nothing
// to refresh.
void AdminOverlay::calibrationWritten()
{
    syncFields();
    if (!m_snapshot.isEmpty()) {
        m_snapshot.insert(QStringLiteral("fields"), m_fields);
        m_snapshot.insert(QStringLiteral("antennaPreset"), antennaPreset(m_calibration.antenna));
        emit changed();
    }
}

void AdminOverlay::dropView()
{
    // The view's own buttons call in here: let their handlers finish first.
    if (m_view) {
        m_view->setVisible(false);
        m_view->setParentItem(nullptr);
        m_view->deleteLater();
    }
    // Forgotten right away, so placeView() can make a new view while the old one still waits for
    // its deletion.
    m_view = nullptr;
}

void AdminOverlay::syncFields()
{
    surface::syncExtractorTuningFields(
        m_calibration.extractor,
        [this](const QString& name, const QString& text) { m_fields.insert(name, text); });
}

void AdminOverlay::draw()
{
    if (!m_session.isAdminSession) {
        return;
    }
    QQuickItem* overlay = ports.findOverlay ? ports.findOverlay() : nullptr;
    if (!m_state.menuOpen) {
        // An open question goes with the panel; if its flag stayed set, resetCommand() would
        // refuse each later reset.
        if (m_confirmOpen) {
            m_confirmOpen = false;
            emit confirmChanged();
        }
        if (overlay) {
            overlay->setVisible(false);
            overlay->setEnabled(false);
        }
        dropView();
        m_snapshot.clear();
        emit changed();
        return;
    }
    // The snapshot is filled before placeView() may create the view, so the view's first bindings
    // already find values. The gizmo comes last: the setup makes it if needed, then the attach
    // puts it on the target.
    buildSnapshot(overlay);
    emit changed();
    placeView(overlay);
    if (ports.gizmoSetup) {
        ports.gizmoSetup();
    }
    if (ports.gizmoAttach) {
        ports.gizmoAttach();
    }
}

void AdminOverlay::buildSnapshot(QQuickItem* overlay)
{
    // Top: under the planet panel when it shows, else 88 px; the panel ends 16 px above the window's foot.
    qreal top = 88;
    qreal windowHeight = 800;
    if (overlay && overlay->window()) {
        QQuickWindow* window = overlay->window();
        windowHeight = window->height();
        QQuickItem* planetPanel = findNamed(window->contentItem(), QStringLiteral("hud-planet-panel"));
        if (planetPanel && planetPanel->isVisible()) {
            // The two items may have different parents, so the panel's lower edge goes through
            // scene coordinates into the overlay's own. The result leaves a gap of 8 px.
            const QPointF bottom = planetPanel->mapToScene(QPointF(0, planetPanel->height()));
            top = overlay->mapFromScene(bottom).y() + 8;
        }
    }
    syncFields();
    const AdminTargets targets = ports.targets ? ports.targets() : AdminTargets{};
    int selected = -1;
    const QVariantList options =
        adminTargetOptions(targets, m_state.gizmoTargetType, m_state.gizmoTargetIdx, &selected);

    // In a window 900 px high with top at 88, maxHeight is 900 - 88 - 16 = 796; a window too low
    // for the panel gives 0, not a negative height. drawCount rises with each build, so two
    // snapshots with equal contents still differ.
    m_snapshot = QVariantMap{
        {QStringLiteral("visible"), true},
        {QStringLiteral("top"), top},
        {QStringLiteral("maxHeight"), std::max<qreal>(0, windowHeight - top - 16)},
        {QStringLiteral("drawCount"), ++m_drawCount},
        {QStringLiteral("defaultUser"), m_defaultUser},
        {QStringLiteral("targetUsername"), m_state.targetUsername},
        {QStringLiteral("resetCredits"), QString::number(m_state.resetCredits)},
        {QStringLiteral("wipeActionLog"), m_state.wipeActionLog},
        {QStringLiteral("busy"), m_state.busy},
        {QStringLiteral("lastFeedback"), m_state.lastFeedback},
        {QStringLiteral("gizmoEnabled"), m_state.extractorGizmoEnabled},
        {QStringLiteral("gizmoMode"), m_state.extractorGizmoMode},
        {QStringLiteral("targetOptions"), options},
        {QStringLiteral("targetIndex"), selected},
        {QStringLiteral("fields"), m_fields},
        {QStringLiteral("antennaPreset"), antennaPreset(m_calibration.antenna)},
        {QStringLiteral("frontMining"), plainNumber(m_calibration.frontAngles.miningBuilding)},
        {QStringLiteral("frontWarehouse"), plainNumber(m_calibration.frontAngles.warehouse)},
    };
}

void AdminOverlay::placeView(QQuickItem* overlay)
{
    if (!overlay) {
        return;
    }
    // The overlay lets the pointer through; only the panel itself takes it.
    overlay->setVisible(true);
    overlay->setEnabled(true);
    // A view already in this overlay is kept, so a redraw only changes the snapshot and does not
    // create the QML item again.
    if (m_view && m_view->parentItem() == overlay) {
        return;
    }
    dropView();
    if (!m_engine) {
        return;
    }
    QQmlComponent component(m_engine, QUrl(viewUrl));
    // The overlay is passed as an initial property so that it is set before the view's bindings
    // are first evaluated.
    QObject* made =
        component.createWithInitialProperties({{QStringLiteral("overlay"), QVariant::fromValue(this)}});
    m_view = qobject_cast<QQuickItem*>(made);
    // Null covers both a component that failed to load and a root that is not a QQuickItem. In the
    // second case made still has to be deleted; in the first, deleting null does nothing.
    if (!m_view) {
        qWarning("admin overlay: %s", qPrintable(component.errorString()));
        delete made;
        return;
    }
    // The first call places the view in the visual tree, the second makes the overlay its owner,
    // so it is deleted with the overlay at the latest.
    m_view->setParentItem(overlay);
    m_view->setParent(overlay);
}

// Typed values go into the state without a draw(), so typing does not rebuild the snapshot;
// resetCommand() finds them there.
void AdminOverlay::setTargetText(const QString& text)
{
    m_state.targetUsername = text.trimmed();
}

void AdminOverlay::setCreditsText(const QString& text)
{
    m_state.resetCredits = creditsFromText(text);
}

void AdminOverlay::setWipeLog(bool on)
{
    m_state.wipeActionLog = on;
}

// The inputs catch up at the next draw(), which accepting and rejecting the question both lead to.
void AdminOverlay::resetDefault()
{
    if (m_state.busy) {
        return;
    }
    m_state.targetUsername = m_defaultUser;
    m_state.resetCredits = 0;
    m_state.wipeActionLog = false;
    resetCommand();
}

void AdminOverlay::applyReset()
{
    if (m_state.busy) {
        return;
    }
    resetCommand();
}

// Keeps the target name and sets only the credits and the log choice. The draw() shows them in the
// inputs behind the question.
void AdminOverlay::starterReset()
{
    if (m_state.busy) {
        return;
    }
    m_state.resetCredits = 1600;
    m_state.wipeActionLog = false;
    draw();
    resetCommand();
}

// Only the log choice is forced; name and credits stay as entered.
void AdminOverlay::cleanLogsReset()
{
    if (m_state.busy) {
        return;
    }
    m_state.wipeActionLog = true;
    draw();
    resetCommand();
}

// Only asks the question; nothing is sent before confirmAccepted(). The name was trimmed on entry,
// so one made of blanks counts as empty here.
void AdminOverlay::resetCommand()
{
    if (m_state.busy || m_confirmOpen) {
        return;
    }
    if (m_state.targetUsername.isEmpty()) {
        m_state.lastFeedback = QStringLiteral("Erreur: username requis.");
        draw();
        return;
    }
    m_confirmText =
        QStringLiteral("Confirmer reset admin de %1 (credits=%2, wipeLog=%3) ?")
            .arg(m_state.targetUsername, QString::number(m_state.resetCredits), yesNo(m_state.wipeActionLog));
    m_confirmOpen = true;
    // Emitted once both the text and the flag are set, so listeners read a complete question.
    emit confirmChanged();
}

void AdminOverlay::confirmAccepted()
{
    if (!m_confirmOpen) {
        return;
    }
    // Lowered before the reset starts, so a second accept finds no open question and sends
    // nothing.
    m_confirmOpen = false;
    emit confirmChanged();
    runReset();
}

void AdminOverlay::confirmRejected()
{
    if (!m_confirmOpen) {
        return;
    }
    m_confirmOpen = false;
    emit confirmChanged();
    // The fields go back to what the state holds (a quick button may have set them).
    draw();
}

void AdminOverlay::runReset()
{
    m_state.busy = true;
    m_state.lastFeedback = QStringLiteral("Execution en cours...");
    draw();
    // Copied into the callbacks; when endSession() has raised the member in the meantime, the
    // comparison fails and the answer does not touch the new session's state.
    const quint64 generation = m_sessionGeneration;
    // The name field can be edited while the request runs, so the report uses a copy of the name
    // that was sent.
    const QString username = m_state.targetUsername;
    const auto failed = [this, generation](const QString& message) {
        if (generation != m_sessionGeneration) {
            return;
        }
        m_state.lastFeedback = QStringLiteral("Echec reset admin:\n") + message;
        finishReset(generation);
    };
    m_api.adminResetPlayer(username, static_cast<double>(m_state.resetCredits), m_state.wipeActionLog)
        .then(this,
              [this, generation, username, failed](const QJsonValue& answer) {
                  if (generation != m_sessionGeneration) {
                      return;
                  }
                  bool ok = false;
                  const QString text = resetSuccessText(answer, username, &ok);
                  if (!ok) {
                      // An answer that arrives but has no usable result takes the same path as a
                      // failed request, which also lowers busy.
                      failed(QString::fromUtf8("Réponse du serveur invalide"));
                      return;
                  }
                  m_state.lastFeedback = text;
                  if (!ports.refreshEconomy) {
                      finishReset(generation);
                      return;
                  }
                  // busy stays on until the economy refresh has finished or been cancelled, so a
                  // new reset cannot start while the refresh is still running.
                  ports.refreshEconomy()
                      .then(this, [this, generation] { finishReset(generation); })
                      .onCanceled(this, [this, generation] { finishReset(generation); });
              })
        .onFailed(this, [failed](const ApiError& error) { failed(error.message()); })
        .onFailed(this, [failed] { failed(QString::fromUtf8("Réponse du serveur invalide")); });
}

void AdminOverlay::finishReset(quint64 generation)
{
    // Tested again here because the session can end between the server's answer and the end of the
    // economy refresh.
    if (generation != m_sessionGeneration) {
        return;
    }
    m_state.busy = false;
    draw();
}

// The setup runs first because there may be no gizmo yet when it is switched on. When it is
// switched off, the attach step reads the flag and lets go.
void AdminOverlay::setGizmoEnabled(bool on)
{
    m_state.extractorGizmoEnabled = on;
    if (ports.gizmoSetup) {
        ports.gizmoSetup();
    }
    if (ports.gizmoAttach) {
        ports.gizmoAttach();
    }
}

void AdminOverlay::setGizmoModeValue(const QString& mode)
{
    // AdminGizmo would read unknown text as translate, so it is refused before it reaches the
    // state.
    if (mode != u"translate" && mode != u"rotate" && mode != u"scale") {
        return;
    }
    m_state.extractorGizmoMode = mode;
    if (ports.setGizmoMode) {
        ports.setGizmoMode(mode);
    }
    if (ports.gizmoAttach) {
        ports.gizmoAttach();
    }
}

// Takes "kind:n": "drone:2" chooses drone 2, while "lampes", "drone:x" and "drone:-3" fall back to
// index 0, and ":4" means extractor 4. An index past the end is stored as it is; AdminGizmo limits
// it to the last entry.
void AdminOverlay::setTargetValue(const QString& value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString type = colon < 0 ? value : value.left(colon);
    bool ok = false;
    const int idx = colon < 0 ? 0 : value.mid(colon + 1).toInt(&ok);
    m_state.gizmoTargetType = type.isEmpty() ? QStringLiteral("extractor") : type;
    m_state.gizmoTargetIdx = ok ? std::max(0, idx) : 0;
    m_state.droneFrozen = m_state.gizmoTargetType == u"drone";
    if (ports.gizmoAttach) {
        ports.gizmoAttach();
    }
    draw();
}

// An unknown input or unreadable text changes nothing and stores nothing. Surface markers are not
// rebuilt here; applyToBuildings() does that.
void AdminOverlay::commitTuningField(const QString& objectName, const QString& text)
{
    const char* key = tuningKey(objectName);
    const std::optional<double> value = parseNumber(text);
    if (key && value) {
        // Going through JSON lets one key be replaced by name, and normalizeExtractorTuning() then
        // sees the complete record before it is kept.
        QJsonObject merged = surface::toJson(m_calibration.extractor);
        merged.insert(QLatin1String(key), *value);
        m_calibration.extractor = surface::normalizeExtractorTuning(merged);
        if (m_store) {
            surface::saveExtractorTuning(*m_store, m_calibration.extractor);
        }
    }
    // The inputs show the stored values again (a refused entry included).
    syncFields();
    if (!m_snapshot.isEmpty()) {
        m_snapshot.insert(QStringLiteral("fields"), m_fields);
        // After a refused entry the fields are the same as before; the raised count still makes
        // this snapshot differ from the last one.
        m_snapshot.insert(QStringLiteral("drawCount"), ++m_drawCount);
        emit changed();
    }
}

void AdminOverlay::resetTuning()
{
    m_calibration.extractor = surface::ExtractorModelTuning{};
    if (m_store) {
        surface::saveExtractorTuning(*m_store, m_calibration.extractor);
    }
    // The empty name matches no tuning key, so this call only puts the restored defaults back into
    // the inputs.
    commitTuningField(QString(), QString());
    if (ports.rebuildActivePlanet) {
        ports.rebuildActivePlanet();
    }
}

void AdminOverlay::copyTuning()
{
    const QString preset = surface::extractorTuningPreset(m_calibration.extractor);
    // The preset is part of the feedback in both cases, so it can be copied by hand when there is
    // no clipboard port or the copy failed.
    const bool copied = ports.writeClipboard && ports.writeClipboard(preset);
    m_state.lastFeedback = (copied ? QStringLiteral("Preset copie:\n")
                                   : QStringLiteral("Copie auto impossible. Copie manuelle:\n")) +
                           preset;
    draw();
}

void AdminOverlay::applyToBuildings()
{
    if (ports.rebuildActivePlanet) {
        ports.rebuildActivePlanet();
    }
}

void AdminOverlay::resetAntenna()
{
    m_calibration.antenna = surface::AntennaOffset{};
    if (m_store) {
        surface::saveAntennaOffset(*m_store, m_calibration.antenna);
    }
    if (ports.rebuildActivePlanet) {
        ports.rebuildActivePlanet();
    }
    // Needed for the antennaPreset text, which is part of the snapshot.
    draw();
}

void AdminOverlay::calibrateDrone()
{
    if (ports.openDroneBench) {
        ports.openDroneBench();
    }
}

// Uses the same port as applyToBuildings(), so the active planet's markers are rebuilt as a whole.
void AdminOverlay::rebuildRoutes()
{
    if (ports.rebuildActivePlanet) {
        ports.rebuildActivePlanet();
    }
}

void AdminOverlay::saveFrontAngles(const QString& miningText, const QString& warehouseText)
{
    // Unlike the tuning fields, unreadable or empty text does not keep the old angle but sets 0.
    // "-12,5" gives -12.5 and "200" is held at 180.
    const auto angle = [](const QString& text) {
        return std::clamp(parseNumber(text).value_or(0.0), -180.0, 180.0);
    };
    m_calibration.frontAngles.miningBuilding = angle(miningText);
    m_calibration.frontAngles.warehouse = angle(warehouseText);
    if (m_store) {
        surface::saveFacilityFrontAngles(*m_store, m_calibration.frontAngles);
    }
    if (ports.rebuildActivePlanet) {
        ports.rebuildActivePlanet();
    }
}

} // namespace velmora::admin
