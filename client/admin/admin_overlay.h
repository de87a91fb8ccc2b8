#pragma once

#include "calibration.h"
#include "shared_state.h"

#include <QFuture>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantMap>
#include <functional>

class QQuickItem;

namespace velmora {
class ApiClient;
} // namespace velmora

namespace velmora::admin {

// What the gizmo can be pointed at on the surface shown: the mining buildings
// (extractors and their antennas) and the drones, each drone with its route id
// ("" when it has none).
struct AdminTargets
{
    int buildings = 0;
    QStringList droneRouteIds;
};

// The target select's options in their order: [{value, text}], with
// `selected` the index of the one matching type and index (-1 when none).
QVariantList adminTargetOptions(const AdminTargets& targets, const QString& type, int idx, int* selected);

// The credits field's number: the entered number rounded down when it is
// finite and not negative, else 0 (empty, "abc", "-5", "1e400").
qint64 creditsFromText(const QString& text);

// The feedback of a reset answer: the four lines of a success, or, for an
// answer without `result`, nothing (`ok` false). `sentName` stands in for a
// missing user name.
QString resetSuccessText(const QJsonValue& answer, const QString& sentName, bool* ok);

// What the overlay asks of the rest of the client; each entry may be empty and is then skipped.
struct AdminPorts
{
    // The game screen's `admin-overlay` item, or null while there is none.
    std::function<QQuickItem*()> findOverlay;
    // The buildings and drones of the surface shown.
    std::function<AdminTargets()> targets;
    // Rebuilds the active planet's markers, routes and drones; does nothing
    // without an active planet whose object exists.
    std::function<void()> rebuildActivePlanet;
    // The economy refresh after a reset; its future never fails.
    std::function<QFuture<void>()> refreshEconomy;
    // The transform gizmo: set-up (on/off and mode from the state), attach to the chosen target.
    std::function<void()> gizmoSetup;
    std::function<void()> gizmoAttach;
    std::function<void(const QString& mode)> setGizmoMode;
    // Opens the drone calibration bench.
    std::function<void()> openDroneBench;
    // Writes text to the system clipboard; false when it reads back different.
    std::function<bool(const QString& text)> writeClipboard;
};

// The administrators' panel over the game screen: a player reset on the
// server, the extractor model's tuning, the drone tools and the buildings'
// front angles. Drawn whole from AdminState and the calibration records into
// the game screen's `admin-overlay`; the view renders `snapshot` and calls the slots.
class AdminOverlay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    // The whole content, see snapshot().
    Q_PROPERTY(QVariantMap snapshot READ snapshot NOTIFY changed)
    // The reset's confirmation question while it waits for an answer.
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)

public:
    // `defaultUser` is the setting that names the first quick button's target.
    AdminOverlay(AdminState& state, const SessionState& session, ApiClient& api,
                 surface::CalibrationRecords& calibration, surface::CalibrationStore* store,
                 const QString& defaultUser, QObject* parent = nullptr);
    ~AdminOverlay() override;

    AdminPorts ports;

    // The engine that builds the view.
    void setEngine(QQmlEngine* engine) { m_engine = engine; }

    // The snapshot: visible, top, maxHeight, drawCount, defaultUser, targetUsername,
    // resetCredits, wipeActionLog, busy, lastFeedback, gizmoEnabled, gizmoMode,
    // targetOptions [{value, text}], targetIndex, fields {input objectName → text}
    // (the five tuning inputs and admin-extractor-preset), antennaPreset,
    // frontMining, frontWarehouse.
    QVariantMap snapshot() const { return m_snapshot; }
    bool confirmOpen() const { return m_confirmOpen; }
    QString confirmText() const { return m_confirmText; }
    const QString& defaultUser() const { return m_defaultUser; }
    // The view drawn, if any.
    QQuickItem* view() const;

    // The admin button: shows the overlay.
    void open();
    // Sign-out: the state starts again, the overlay goes, and a reset's late answer is dropped.
    void endSession();
    // The gizmo wrote a calibration record: the tuning inputs, the preset and
    // the antenna preset show the stored values (nothing else is redrawn).
    void calibrationWritten();

public slots:
    // Redraws from the state (nothing at all outside an administrator's session).
    void draw();
    void close();

    // Reset section.
    void setTargetText(const QString& text);
    void setCreditsText(const QString& text);
    void setWipeLog(bool on);
    void resetDefault();
    void applyReset();
    void starterReset();
    void cleanLogsReset();
    void confirmAccepted();
    void confirmRejected();

    // Extractor model section.
    void setGizmoEnabled(bool on);
    void setGizmoModeValue(const QString& mode);
    void setTargetValue(const QString& value);
    // A tuning input's committed text (by its objectName).
    void commitTuningField(const QString& objectName, const QString& text);
    void resetTuning();
    void copyTuning();
    void applyToBuildings();
    void resetAntenna();

    // Drone section.
    void calibrateDrone();
    void rebuildRoutes();

    // Front angles: the two fields' texts.
    void saveFrontAngles(const QString& miningText, const QString& warehouseText);

signals:
    void changed();
    void confirmChanged();

private:
    void resetCommand();
    void runReset();
    void finishReset(quint64 generation);
    void buildSnapshot(QQuickItem* overlay);
    void placeView(QQuickItem* overlay);
    void dropView();
    void syncFields();

    AdminState& m_state;
    const SessionState& m_session;
    ApiClient& m_api;
    surface::CalibrationRecords& m_calibration;
    surface::CalibrationStore* m_store;
    QString m_defaultUser;
    QQmlEngine* m_engine = nullptr;
    QPointer<QQuickItem> m_view;
    QVariantMap m_snapshot;
    QVariantMap m_fields; // tuning inputs' texts as last synced
    int m_drawCount = 0;
    bool m_confirmOpen = false;
    QString m_confirmText;
    quint64 m_sessionGeneration = 0; // grows at sign-out: a reset's answer checks it
};

} // namespace velmora::admin
