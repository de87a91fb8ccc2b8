#pragma once

#include "ports.h"
#include "shared_state.h"

#include <QFuture>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

#include <functional>

namespace velmora {

class ApiClient;
class Localizer;
class RealtimeChannel;

// The client's entry and screen logic: which of the sign-in, company-setup and
// game screens shows, the three sign-in forms, founding, the game screen's
// start (realtime channel, HUD, first loads, refresh timers) and sign-out. The
// QML views render its properties and call its slots; the rules live here.
class AccountFlow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    // "starting", "signIn", "companySetup" or "game".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    // Grows each time a screen is drawn, so that views rebuild from scratch.
    Q_PROPERTY(int screenGeneration READ screenGeneration NOTIFY screenChanged)
    // Sign-in mode: "login", "register" or "join".
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)
    Q_PROPERTY(QString setupError READ setupError NOTIFY setupErrorChanged)
    // True while a founding request runs (its button is disabled meanwhile).
    Q_PROPERTY(bool companyBusy READ companyBusy NOTIFY companyBusyChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY screenChanged)
    // Dictionary texts of the sign-in screen: email, password, login.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY screenChanged)

public:
    AccountFlow(ApiClient& api, Localizer& localizer, RealtimeChannel& realtime, SessionState& session,
                SurfaceState& surface, QObject* parent = nullptr);
    ~AccountFlow() override;

    // The HUD and world entry points; empty members are skipped.
    HudPort hud;
    WorldPort world;

    QString screen() const { return m_screen; }
    int screenGeneration() const { return m_screenGeneration; }
    QString mode() const { return m_mode; }
    QString loginError() const { return m_loginError; }
    QString setupError() const { return m_setupError; }
    bool companyBusy() const { return m_companyBusy; }
    QString locale() const;
    QVariantMap texts() const;

    // The entry: with a token, route by the economy state; without, sign in.
    void startClient();
    // Draws the sign-in screen in `mode` (login, register or join).
    void showSignIn(const QString& mode = QStringLiteral("login"));
    // Draws the company-setup screen.
    void showCompanySetup();
    // Asks the server whether a company must be founded and opens the matching screen.
    void routeAfterSignIn();
    // Draws the game screen and starts what runs while it shows.
    void startGame();
    // Reloads the economy and research state into the HUD; fails silently. The
    // future finishes once both answers (or their failures) are in, and never fails.
    QFuture<void> refreshEconomy();
    // The six HUD callbacks of this flow.
    HudCallbacks hudCallbacks();

    // What a surface_update from the server does: refresh the surface shown
    // when the update concerns it (or names no planet).
    void handleSurfaceUpdate(const std::optional<JsonId>& planetId);

    // Whether the realtime surface subscription of the game screen is held.
    bool hasSurfaceSubscription() const { return static_cast<bool>(m_surfaceSubscription); }

public slots:
    // Switches the sign-in form; the error line empties.
    void setMode(const QString& mode);
    // Stores the language and draws the sign-in screen again in the same mode.
    void changeLocale(const QString& locale);
    void submitLogin(const QString& email, const QString& password);
    void submitRegister(const QString& username, const QString& email, const QString& password,
                        const QString& confirmation);
    void submitJoin(const QString& email, const QString& password, const QString& code);
    void submitCompany(const QString& name);
    // Ends the game screen and returns to the sign-in screen.
    void signOut();

signals:
    void screenChanged();
    void modeChanged();
    void loginErrorChanged();
    void setupErrorChanged();
    void companyBusyChanged();

private:
    void setScreen(const QString& screen);
    void setLoginError(const QString& text);
    void setSetupError(const QString& text);
    void setCompanyBusy(bool busy);
    void onAutoRefresh();
    void onWarehouseRefresh();
    // Asks for the research state and shows it, unless the game screen has
    // ended meanwhile or a newer answer has been shown already; `done` runs
    // once the answer (or the failure) is in.
    void reloadResearch(int generation, std::function<void()> done = nullptr);
    void renderResearch(const QStringList& unlockedTechs);
    // Buys a technology, one purchase at a time.
    void researchTech(const QString& techId);
    // True while the game screen that started at `generation` is still shown.
    bool gameStillShown(int generation) const;

    ApiClient& m_api;
    Localizer& m_localizer;
    RealtimeChannel& m_realtime;
    SessionState& m_session;
    SurfaceState& m_surface;

    QString m_screen = QStringLiteral("starting");
    int m_screenGeneration = 0;
    int m_gameGeneration = 0; // grows at each game start and sign-out; late answers check it
    QString m_mode = QStringLiteral("login");
    QString m_loginError;
    QString m_setupError;
    bool m_companyBusy = false;
    QTimer m_autoRefreshTimer;
    QTimer m_warehouseRefreshTimer;
    std::function<void()> m_surfaceSubscription;
    // The research requests in the order they were sent, and the latest
    // one whose answer is drawn: an older answer arriving after it is stale.
    quint64 m_researchRequests = 0;
    quint64 m_researchDrawn = 0;
    // The game screen whose purchase is in flight, if any.
    std::optional<int> m_purchaseGeneration;
};

// The error line's text for a failure message: "Error: " + message, or
// "Error" alone when the message is empty.
QString errorLineText(const QString& message);

} // namespace velmora
