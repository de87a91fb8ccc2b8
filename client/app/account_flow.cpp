/*
 * Takes the player from the sign-in forms through company setup to the game screen, and back again
 * on sign-out. The submit methods check and trim their input, send it to the server, then either
 * show an error line or move to the next screen. While the game runs, two timers, the realtime
 * subscription and the HUD callbacks feed fresh data to the HUD and the world through hooks that
 * may be unset. Answers arrive asynchronously, so requests made for the game remember the game
 * generation at their start, and gameStillShown drops those that outlive it. startGame and signOut
 * both advance that generation, and signOut undoes the timers and the subscription that startGame
 * set up.
 */
#include "account_flow.h"

#include "api_client.h"
#include "api_error.h"
#include "localizer.h"
#include "realtime_channel.h"

#include <QPromise>
#include <memory>

namespace velmora {

namespace {

const QString screenStarting = QStringLiteral("starting");
const QString screenSignIn = QStringLiteral("signIn");
const QString screenCompanySetup = QStringLiteral("companySetup");
const QString screenGame = QStringLiteral("game");

bool isSignInMode(const QString& mode)
{
    return mode == u"login" || mode == u"register" || mode == u"join";
}

} // namespace

// An empty message gives the bare "Error", which the submit methods rely on for failures that
// carry no ApiError; "Bad code" gives "Error: Bad code".
QString errorLineText(const QString& message)
{
    return message.isEmpty() ? QStringLiteral("Error") : QStringLiteral("Error: ") + message;
}

AccountFlow::AccountFlow(ApiClient& api, Localizer& localizer, RealtimeChannel& realtime,
                         SessionState& session, SurfaceState& surface, QObject* parent)
    : QObject(parent), m_api(api), m_localizer(localizer), m_realtime(realtime), m_session(session),
      m_surface(surface)
{
    // Precise timers: coarse ones drift by up to 5 % from the stated periods.
    m_autoRefreshTimer.setTimerType(Qt::PreciseTimer);
    m_warehouseRefreshTimer.setTimerType(Qt::PreciseTimer);
    // Periods in milliseconds. Nothing ticks yet: startGame starts both timers and signOut stops
    // them.
    m_autoRefreshTimer.setInterval(5000);
    m_warehouseRefreshTimer.setInterval(3000);
    connect(&m_autoRefreshTimer, &QTimer::timeout, this, &AccountFlow::onAutoRefresh);
    connect(&m_warehouseRefreshTimer, &QTimer::timeout, this, &AccountFlow::onWarehouseRefresh);
}

AccountFlow::~AccountFlow()
{
    // The subscription holds the callable that cancels it. The handler it registered captures this
    // object, so it has to be cancelled before the object goes.
    if (m_surfaceSubscription) {
        m_surfaceSubscription();
    }
}

QString AccountFlow::locale() const
{
    return m_localizer.getLocale();
}

QVariantMap AccountFlow::texts() const
{
    QVariantMap texts;
    for (const char* key : {"email", "password", "login"}) {
        texts.insert(QLatin1String(key), m_localizer.translate(QLatin1String(key)));
    }
    return texts;
}

// A held token is not checked here; the economy request in routeAfterSignIn is the first to use
// it.
void AccountFlow::startClient()
{
    if (m_api.token()) {
        routeAfterSignIn();
    } else {
        showSignIn(QStringLiteral("login"));
    }
}

// Unlike setMode, which ignores an unknown mode, this falls back to "login", because a sign-in
// screen has to show some form. The signals go out even when nothing changed.
void AccountFlow::showSignIn(const QString& mode)
{
    m_mode = isSignInMode(mode) ? mode : QStringLiteral("login");
    m_loginError.clear();
    setScreen(screenSignIn);
    emit modeChanged();
    emit loginErrorChanged();
}

void AccountFlow::showCompanySetup()
{
    m_setupError.clear();
    m_companyBusy = false;
    setScreen(screenCompanySetup);
    emit setupErrorChanged();
    emit companyBusyChanged();
}

// Shared by the start with a held token, the login and the join. A state that does not say whether
// setup is needed counts as set up and leads to the game.
void AccountFlow::routeAfterSignIn()
{
    m_api.getEconomyState()
        .then(this,
              [this](const EconomyState& state) {
                  if (state.needsSetup.value_or(false)) {
                      showCompanySetup();
                  } else {
                      startGame();
                  }
              })
        // Unreachable server, refused token, unreadable answer: the game screen
        // all the same; its own requests then fail quietly.
        .onFailed(this, [this] { startGame(); });
}

void AccountFlow::setMode(const QString& mode)
{
    if (!isSignInMode(mode)) {
        return;
    }
    m_mode = mode;
    emit modeChanged();
    // An error from the previous form would make no sense on the new one, so it is cleared with
    // the switch.
    setLoginError(QString());
}

void AccountFlow::changeLocale(const QString& locale)
{
    // Picking the language already shown is no change: typed values stay.
    if ((locale != u"fr" && locale != u"en") || locale == m_localizer.getLocale()) {
        return;
    }
    m_localizer.setLocale(locale);
    // Shows the sign-in screen again in its current mode, which also clears the error line, since
    // that text belongs to the earlier attempt.
    showSignIn(m_mode);
}

void AccountFlow::submitLogin(const QString& email, const QString& password)
{
    // The address is trimmed but the password is sent as typed, since spaces may be part of it. An
    // address of blanks alone counts as empty and stops here.
    const QString address = email.trimmed();
    if (address.isEmpty() || password.isEmpty()) {
        return;
    }
    // The first failure handler takes ApiError alone; another kind of exception passes it by and
    // reaches the second, which shows the plain "Error". Exactly one of them runs for a given
    // failure.
    m_api.login(address, password)
        .then(this, [this](const QJsonValue&) { routeAfterSignIn(); })
        .onFailed(this, [this](const ApiError& error) { setLoginError(errorLineText(error.message())); })
        .onFailed(this, [this] { setLoginError(errorLineText(QString())); });
}

void AccountFlow::submitRegister(const QString& username, const QString& email, const QString& password,
                                 const QString& confirmation)
{
    const QString name = username.trimmed();
    const QString address = email.trimmed();
    if (name.isEmpty() || address.isEmpty() || password.isEmpty()) {
        setLoginError(QStringLiteral("Remplis tous les champs."));
        return;
    }
    if (password != confirmation) {
        setLoginError(QStringLiteral("Les mots de passe ne correspondent pas."));
        return;
    }
    // A new account goes straight to company setup without asking the economy state first, unlike
    // a login.
    m_api.registerAccount(name, address, password)
        .then(this, [this](const QJsonValue&) { showCompanySetup(); })
        .onFailed(this, [this](const ApiError& error) { setLoginError(errorLineText(error.message())); })
        .onFailed(this, [this] { setLoginError(errorLineText(QString())); });
}

void AccountFlow::submitJoin(const QString& email, const QString& password, const QString& code)
{
    const QString address = email.trimmed();
    const QString invitation = code.trimmed();
    if (address.isEmpty() || password.isEmpty() || invitation.isEmpty()) {
        setLoginError(QStringLiteral("Remplis tous les champs."));
        return;
    }
    // Kept as a named handler because the login and the join inside its continuation both need it.
    // The outer chain does not wait for the inner one, so a failed join would go unseen without
    // handlers of its own.
    const auto showFailure = [this](const ApiError& error) { setLoginError(errorLineText(error.message())); };
    m_api.login(address, password)
        .then(this,
              [this, invitation, showFailure](const QJsonValue&) {
                  // Signed in from here on: a refused code leaves the token held.
                  m_api.joinEmpire(invitation)
                      .then(this, [this](const QJsonValue&) { routeAfterSignIn(); })
                      .onFailed(this, showFailure)
                      .onFailed(this, [this] { setLoginError(errorLineText(QString())); });
              })
        .onFailed(this, showFailure)
        .onFailed(this, [this] { setLoginError(errorLineText(QString())); });
}

void AccountFlow::submitCompany(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setSetupError(QStringLiteral("Entre un nom pour ta company."));
        return;
    }
    // Blocks a second submission while the first is under way; both outcomes of the request clear
    // the flag, so a refused name can be corrected and sent again.
    if (m_companyBusy) {
        return;
    }
    setCompanyBusy(true);
    // Cuts the name to its first 60 UTF-16 units, after trimming: a name of 75 letters is sent as
    // its first 60, without a message.
    m_api.createCompany(trimmed.left(60))
        .then(this,
              [this](const QJsonValue&) {
                  setCompanyBusy(false);
                  startGame();
              })
        .onFailed(this,
                  [this](const ApiError& error) {
                      setSetupError(errorLineText(error.message()));
                      setCompanyBusy(false);
                  })
        .onFailed(this, [this] {
            setSetupError(errorLineText(QString()));
            setCompanyBusy(false);
        });
}

void AccountFlow::startGame()
{
    // Advanced before any request goes out, so that the requests below carry the new number and
    // answers from an earlier game no longer match.
    const int generation = ++m_gameGeneration;

    if (m_api.token()) {
        m_realtime.connectRealtime(*m_api.token());
    }
    // One subscription per game screen, whatever happened before.
    if (m_surfaceSubscription) {
        m_surfaceSubscription();
    }
    m_surfaceSubscription = m_realtime.onSurfaceUpdate(
        [this](const SurfaceUpdate& update) { handleSurfaceUpdate(update.planetId); });

    setScreen(screenGame);

    callIfSet(hud.installHud, hudCallbacks());
    callIfSet(hud.setSurfaceHudMode, false);

    // The star system is asked for only once the admin check has answered.
    m_api.checkAdmin().then(this, [this, generation](bool admin) {
        if (!gameStillShown(generation)) {
            return;
        }
        m_session.isAdminSession = admin;
        if (admin) {
            callIfSet(hud.showAdminButton, [this] { callIfSet(world.openAdminOverlay); });
        }
        callIfSet(world.loadStarSystem);
    });

    // The first timer tick comes five seconds later, so the counters are filled by a direct call
    // now. It follows installHud because its answer is written to the HUD.
    refreshEconomy();

    // The session borrows pointers to timers owned by this object; signOut sets them back to null.
    m_session.autoRefreshTimer = &m_autoRefreshTimer;
    m_session.warehouseRefreshTimer = &m_warehouseRefreshTimer;
    m_autoRefreshTimer.start();
    m_warehouseRefreshTimer.start();

    for (const char* key : {"extractor", "research", "drone"}) {
        callIfSet(world.ensureSurfaceModelTemplate, QLatin1String(key));
    }

    // Warms the market's answers; nothing of them is read here.
    m_api.getMarketBook(QStringLiteral("grain"), QStringLiteral("region-1")).onFailed(this, [] {
        // A failure handler must return the type its future carries, hence the empty value where a
        // void handler would not compile.
        return QJsonValue();
    });
    m_api.getMyOrders().onFailed(this, [] { return QJsonValue(); });
}

// The returned future finishes once the counters and the research panel have been dealt with. It
// also finishes, without an exception, when a request fails or the game has ended, so a waiter is
// not left hanging and cannot tell success from failure.
QFuture<void> AccountFlow::refreshEconomy()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    const int generation = m_gameGeneration;
    m_api.getEconomyState()
        .then(this,
              [this, generation, promise](const EconomyState& state) {
                  if (!gameStillShown(generation)) {
                      promise->finish();
                      return;
                  }
                  // Stored before reloadResearch is called, because renderResearch reads the
                  // credits from the session.
                  m_session.ecoState = state;
                  callIfSet(hud.updateResourceCounters, m_session.ecoState);
                  callIfSet(hud.setPlayerBlock,
                            state.company ? state.company->name.value_or(QString()) : QString());
                  reloadResearch(generation, [promise] { promise->finish(); });
              })
        .onFailed(this, [promise] { promise->finish(); });
    return done;
}

HudCallbacks AccountFlow::hudCallbacks()
{
    HudCallbacks callbacks;
    callbacks.onCardSelect = [this](const QString& tool) {
        m_surface.selectedTool = tool;
        // These two tools place nothing, so no cost is shown for them. For the others the balance
        // comes from the planet's statistics and reads 0 until those have arrived.
        if (tool != u"delete" && tool != u"route") {
            const double balance = m_surface.planetStats ? m_surface.planetStats->credits.value_or(0) : 0;
            callIfSet(hud.showPlacementCost, tool, balance);
        }
    };
    callbacks.onPlacementCancel = [this] {
        m_surface.selectedTool.reset();
        callIfSet(hud.clearPaletteSelection);
    };
    callbacks.onResearchTech = [this](const QString& techId) { researchTech(techId); };
    callbacks.onEnterSurface = [this] {
        if (!m_surface.selectedPlanet || !m_surface.selectedPlanet->id) {
            return;
        }
        // With the existence hook unset the surface is not entered: a planet that cannot be
        // confirmed on the map counts as absent.
        if (world.planetObjectExists && world.planetObjectExists(*m_surface.selectedPlanet->id)) {
            callIfSet(world.enterSurfaceMode, *m_surface.selectedPlanet);
        }
    };
    callbacks.onExitSurface = [this] {
        if (m_surface.activePlanetId) {
            callIfSet(world.exitSurfaceMode);
        }
    };
    callbacks.onLogout = [this] { signOut(); };
    return callbacks;
}

void AccountFlow::signOut()
{
    // The screen is still the game until showSignIn runs at the end, so during this teardown it is
    // the changed number alone that makes gameStillShown fail for earlier requests.
    ++m_gameGeneration; // answers of the ending session are dropped from here on
    m_api.clearToken();

    m_autoRefreshTimer.stop();
    m_warehouseRefreshTimer.stop();
    m_session.autoRefreshTimer = nullptr;
    m_session.warehouseRefreshTimer = nullptr;

    m_realtime.disconnectRealtime();
    callIfSet(world.stopStarSystemLoad);
    if (m_surfaceSubscription) {
        m_surfaceSubscription();
        // Emptied after the call so that neither the next startGame nor the destructor cancels the
        // same subscription twice.
        m_surfaceSubscription = nullptr;
    }

    m_session.ecoState.reset();
    m_session.isAdminSession = false;
    m_purchaseGeneration.reset();
    callIfSet(hud.removeHud);
    showSignIn(QStringLiteral("login"));
}

void AccountFlow::handleSurfaceUpdate(const std::optional<JsonId>& planetId)
{
    if (!m_surface.activePlanetId) {
        return;
    }
    // An update without a planet id is taken to concern the active planet. With planet 7 active,
    // an update for 8 is ignored, while one for 7 or without an id refreshes the surface.
    if (planetId && !(*planetId == *m_surface.activePlanetId)) {
        return;
    }
    if (m_surface.selectedPlanet) {
        callIfSet(world.refreshSurface, *m_surface.selectedPlanet);
    }
}

void AccountFlow::onAutoRefresh()
{
    // The economy is refreshed on each tick, whether or not a surface is shown; the planet
    // statistics below need an active planet that is still on the map.
    refreshEconomy();
    if (!m_surface.activePlanetId || !world.planetObjectExists ||
        !world.planetObjectExists(*m_surface.activePlanetId)) {
        return;
    }
    const int generation = m_gameGeneration;
    m_api.getPlanetStats(*m_surface.activePlanetId)
        .then(this,
              [this, generation](const PlanetStats& stats) {
                  if (gameStillShown(generation)) {
                      m_surface.planetStats = stats;
                  }
              })
        .onFailed(this, [] {});
}

void AccountFlow::onWarehouseRefresh()
{
    if (!m_surface.activePlanetId) {
        return;
    }
    // The first warehouse in the list is the one shown, even if the planet has several. One
    // without an id cannot be queried, and the search does not go on to the next.
    const auto warehouse = std::find_if(m_surface.facilities.cbegin(), m_surface.facilities.cend(),
                                        [](const Facility& f) { return f.facilityType == u"warehouse"; });
    if (warehouse == m_surface.facilities.cend() || !warehouse->id) {
        return;
    }
    const int generation = m_gameGeneration;
    m_api.getWarehouseInventory(*warehouse->id)
        .then(this,
              [this, generation](const std::optional<QList<InventoryLine>>& lines) {
                  // An answer without lines leaves the cells as they are, whereas an empty list is
                  // passed on and drawn.
                  if (gameStillShown(generation) && lines) {
                      callIfSet(hud.renderWarehouseCells, *lines);
                  }
              })
        .onFailed(this, [] {});
}

void AccountFlow::researchTech(const QString& techId)
{
    // A second click while the first purchase runs would buy twice, or be
    // refused for a technology already bought: it is ignored.
    if (m_purchaseGeneration == m_gameGeneration) {
        return;
    }
    const int generation = m_gameGeneration;
    // Holds the generation rather than a flag, so a late answer cannot release a newer game's
    // purchase. Say a purchase starts in game 3: sign-out makes the number 4, the next game 5. If
    // a purchase is running there when the old answer comes, 5 differs from 3 and the guard stays.
    m_purchaseGeneration = generation;
    const auto finished = [this, generation] {
        if (m_purchaseGeneration == generation) {
            m_purchaseGeneration.reset();
        }
    };
    m_api.researchTech(techId)
        .then(this,
              [this, generation, finished](const QJsonValue&) {
                  if (!gameStillShown(generation)) {
                      finished();
                      return;
                  }
                  // The balance has dropped: the counters say so now rather
                  // than at the next periodic refresh.
                  refreshEconomy();
                  // The guard is handed on and released once this reload ends, so further
                  // purchases are ignored until the unlocked list has been asked for again,
                  // successfully or not.
                  reloadResearch(generation, finished);
              })
        .onFailed(this, [finished] { finished(); });
}

void AccountFlow::reloadResearch(int generation, std::function<void()> done)
{
    // Numbers the requests so that a slow older answer cannot overwrite a newer one. With 4 and 5
    // under way, 5 arriving first sets the drawn mark to 5 and 4 is then dropped; if 5 fails, the
    // mark stays lower and 4 is still drawn.
    const quint64 request = ++m_researchRequests;
    m_api.getResearch()
        .then(this,
              [this, generation, request, done](const QJsonValue& research) {
                  const QJsonValue techs = research.toObject().value(u"unlockedTechs");
                  // An answer without the list says nothing about what is
                  // researched: it is a failure, not "nothing researched".
                  if (gameStillShown(generation) && techs.isArray() && request > m_researchDrawn) {
                      m_researchDrawn = request;
                      renderResearch(readUnlockedTechs(research));
                  }
                  // Runs for a dropped or unreadable answer too, since callers use it to finish a
                  // promise or release the purchase guard.
                  callIfSet(done);
              })
        .onFailed(this, [done] { callIfSet(done); });
}

void AccountFlow::renderResearch(const QStringList& unlockedTechs)
{
    // Credits come from the last stored economy state and read 0 when there is no state, no
    // company or no amount.
    const double credits = m_session.ecoState && m_session.ecoState->company
                               ? m_session.ecoState->company->credits.value_or(0)
                               : 0;
    callIfSet(hud.renderResearchPanel, unlockedTechs, credits);
}

bool AccountFlow::gameStillShown(int generation) const
{
    // Both tests are needed: the number tells one game from the next, and the screen test rejects
    // answers while another screen is up.
    return m_screen == screenGame && generation == m_gameGeneration;
}

void AccountFlow::setScreen(const QString& screen)
{
    m_screen = screen;
    // Grows on each call, even when the screen keeps its name, as when a language change shows the
    // sign-in screen again.
    ++m_screenGeneration;
    emit screenChanged();
}

void AccountFlow::setLoginError(const QString& text)
{
    if (m_loginError != text) {
        m_loginError = text;
        emit loginErrorChanged();
    }
}

void AccountFlow::setSetupError(const QString& text)
{
    if (m_setupError != text) {
        m_setupError = text;
        emit setupErrorChanged();
    }
}

void AccountFlow::setCompanyBusy(bool busy)
{
    if (m_companyBusy != busy) {
        m_companyBusy = busy;
        emit companyBusyChanged();
    }
}

} // namespace velmora
