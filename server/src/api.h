#pragma once

#include "api_support.h"
#include "http_message.h"
#include "settings.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

class Database;
class PasswordWorkers;

// Clock in seconds since 1970; tests replace it to move time forward.
using Clock = std::function<qint64()>;

// Receives the answer to one request, on the event loop.
using Responder = std::function<void(const HttpResponse&)>;

// One member of a company, as the realtime channel reports it.
struct MemberInfo
{
    qint64 userId = 0; // users.id
    QString username;  // user name
    QString role;      // owner or member
};

// The REST interface under /api: routing, authentication and every game operation.
class Api : public QObject
{
    Q_OBJECT

public:
    Api(Database& db, const ServerSettings& settings, Clock clock, QObject* parent = nullptr);
    ~Api() override;

    // Answers one request through `done`, which runs exactly once while `context` exists: at once for
    // most routes, later (from the event loop) for those that hash or check a password. Never throws.
    void handle(const HttpRequest& request, QObject* context, Responder done);
    // The same, waiting for the answer in a local event loop; for in-process callers, never the
    // HTTP front door.
    HttpResponse handle(const HttpRequest& request);

    // Prepares the stored world on first start (the generated star system).
    void ensureWorld();

    // The player a raw access token belongs to, if it is valid now.
    std::optional<Caller> callerForToken(const QByteArray& token);
    // The current company of a player, if any.
    std::optional<qint64> companyOf(qint64 userId);
    // The members of a company, owner first.
    QList<MemberInfo> members(qint64 companyId);

    // Creates an account at start-up unless one with that user name exists. The user name and
    // e-mail follow the registration rules; false with a message when they or the password do
    // not, or when the e-mail belongs to another account. `created` tells whether it was made.
    bool createAccount(const QString& username, const QString& email, const QString& password, bool* created,
                       QString* message);
    // Looks up the administrator names (ignoring case) once; returns one line per name for the
    // start-up log: the account id it grants, or that it grants nothing.
    QStringList resolveAdmins();

signals:
    // The surface of a planet changed for a company (planetId 0: possibly every planet).
    void surfaceChanged(qint64 companyId, qint64 planetId);
    // A player joined a company.
    void memberJoined(qint64 companyId, qint64 userId);

private:
    // A route handler that answers at once.
    using Handler = HttpResponse (Api::*)(Call&);
    // A route handler that answers later through the responder (password work on the pool).
    using DeferredHandler = void (Api::*)(Call&, Responder);
    // One entry of the routing table.
    struct Route
    {
        QByteArray method;        // HTTP verb
        QStringList segments;     // path segments after /api; "{}" marks a parameter
        Handler handler;          // member to call, or null
        DeferredHandler deferred; // member to call when `handler` is null
        bool authenticated;       // needs a bearer token
    };

    void dispatch(const HttpRequest& request, const Responder& answer);
    // Runs the later part of a request, turning refusals and store errors into answers.
    HttpResponse guarded(const std::function<HttpResponse()>& work);
    Caller authenticate(const HttpRequest& request);
    void logAction(qint64 userId, const QString& action, const QJsonObject& detail);
    bool spendCredits(qint64 companyId, qint64 amount);
    qint64 now() const { return m_clock(); }

    // Auth and accounts (api_auth.cpp).
    void registerUser(Call& call, Responder answer);
    HttpResponse finishRegistration(const QString& username, const QString& email, const QByteArray& hash);
    // Answers 409 when the e-mail or the name (an administrator's included) is taken.
    void refuseTakenAccount(const QString& username, const QString& email);
    void login(Call& call, Responder answer);
    HttpResponse finishLogin(const QString& peer, qint64 userId, const QString& username,
                             const QString& email, bool passwordOk);
    bool loginBlocked(const QHostAddress& peer);
    void recordLoginFailure(const QString& address);
    QJsonObject issueToken(qint64 userId, const QString& username, const QString& email);

    // Economy, company, coop, world, market (api_economy.cpp).
    HttpResponse economyState(Call& call);
    HttpResponse createCompany(Call& call);
    HttpResponse createInvite(Call& call);
    HttpResponse joinCompany(Call& call);
    HttpResponse getSystem(Call& call);
    HttpResponse getSystemMarket(Call& call);
    HttpResponse marketBook(Call& call);
    HttpResponse myOrders(Call& call);
    QJsonObject companyJson(qint64 companyId);

    // Surfaces and interiors (api_surface.cpp).
    HttpResponse planetFacilities(Call& call);
    HttpResponse placeFacility(Call& call);
    HttpResponse demolishFacility(Call& call);
    HttpResponse planetRoutes(Call& call);
    HttpResponse createSurfaceRoute(Call& call);
    HttpResponse planetStats(Call& call);
    HttpResponse getInterior(Call& call);
    HttpResponse putInterior(Call& call);
    QString planetSize(qint64 planetId, bool* hasOre);
    void ensureWarehouse(qint64 companyId, qint64 planetId);
    qint64 ownMiningBuilding(Call& call);
    QJsonArray interiorJson(qint64 facilityId);

    // Ships and research (api_ships_research.cpp).
    HttpResponse shipRoutes(Call& call);
    HttpResponse createShipRoute(Call& call);
    HttpResponse deleteShipRoute(Call& call);
    HttpResponse warehouseInventory(Call& call);
    HttpResponse research(Call& call);
    HttpResponse buyResearch(Call& call);
    QJsonArray unlockedTechs(qint64 companyId);

    // Administration (api_admin.cpp).
    HttpResponse adminMe(Call& call);
    HttpResponse adminResetPlayer(Call& call);
    bool isAdmin(const Caller& caller) const;
    bool isAdminName(const QString& username) const;

    Database& m_db;                                     // game store
    ServerSettings m_settings;                          // start-up settings
    Clock m_clock;                                      // time source
    QList<Route> m_routes;                              // routing table
    QHash<QString, int> m_loginsPending;                // address -> password checks still running
    QSet<qint64> m_adminIds;                            // accounts named in the administrator list
    // Last member: destroyed first, so no password result arrives at a half-destroyed Api.
    std::unique_ptr<PasswordWorkers> m_passwords; // hashing and verification off the event loop
};
