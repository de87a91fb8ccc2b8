#pragma once

#include "api_error.h"
#include "credential_store.h"
#include "protocol_records.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace velmora {

// One request as a caller describes it.
struct RequestOptions
{
    QByteArray method = "GET";
    std::optional<QJsonValue> body;               // sent as JSON text when given
    QList<QPair<QByteArray, QByteArray>> headers; // win over the defaults
};

// The game server's REST interface: base URL, bearer token, error mapping and one
// operation per endpoint. Every future completes on the UI thread; a failure is an
// ApiError carrying the message to show.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // `apiBase` is fixed for the client's life; `store` must outlive the client.
    ApiClient(QString apiBase, CredentialStore& store, QObject* parent = nullptr);

    // Reads the persisted token once, at start, or takes the answer of a read
    // of the store already on its way (`started`). The answer is taken only
    // while nothing newer has happened to the token: a sign-in, a sign-out or
    // abandonTokenLoad() since this call leaves it unused.
    QFuture<void> loadToken(std::optional<QFuture<std::optional<QString>>> started = std::nullopt);
    // Drops the answer of any read still on its way (a keychain that does not answer).
    void abandonTokenLoad() { ++m_tokenGeneration; }

    // The base URL requests go to.
    const QString& apiBase() const { return m_apiBase; }

    // The token held now (for the realtime handshake), if any.
    const std::optional<QString>& token() const { return m_token; }

    // Sends `path` (beginning with "/") under the base URL and completes with the JSON answer.
    // `answerText`, when given, receives a successful answer's text as it came
    // (it keeps the key order that the parsed value loses).
    QFuture<QJsonValue> apiRequest(const QString& path, const RequestOptions& options = {},
                                   std::shared_ptr<QByteArray> answerText = nullptr);

    // Headers every request carries: JSON content type, and the bearer token when held.
    QList<QPair<QByteArray, QByteArray>> authHeaders() const;

    // Account.
    QFuture<QJsonValue> login(const QString& email, const QString& password);
    QFuture<QJsonValue> registerAccount(const QString& username, const QString& email,
                                        const QString& password);
    QFuture<void> clearToken();

    // Economy and market.
    QFuture<EconomyState> getEconomyState();
    QFuture<QJsonValue> createCompany(const QString& name);
    QFuture<QJsonValue> getMarketBook(const QString& resource, const QString& region);
    QFuture<QJsonValue> getMyOrders();

    // World.
    QFuture<StarSystem> getSystem(const JsonId& id);
    QFuture<std::optional<GalacticMarket>> getSystemMarket(const JsonId& systemId);

    // Surface.
    QFuture<std::optional<QList<Facility>>> getPlanetFacilities(const JsonId& planetId);
    QFuture<QJsonValue> placeFacility(const JsonId& planetId, const QString& facilityType, double phi,
                                      double theta);
    QFuture<void> demolishFacility(const JsonId& facilityId);
    QFuture<std::optional<QList<SurfaceRoute>>> getPlanetRoutes(const JsonId& planetId);
    QFuture<QJsonValue> createRoute(const JsonId& fromFacilityId, const JsonId& toFacilityId);
    QFuture<PlanetStats> getPlanetStats(const JsonId& planetId);

    // Research.
    QFuture<QJsonValue> getResearch();
    QFuture<QJsonValue> researchTech(const QString& techId);

    // Administration: true when the server accepts us as an administrator; never fails.
    QFuture<bool> checkAdmin();
    QFuture<QJsonValue> adminResetPlayer(const QString& username, double resetCreditsTo = 0,
                                         bool wipeActionLog = false);

    // Interiors.
    QFuture<std::optional<QList<InteriorModule>>> getInterior(const JsonId& facilityId);
    QFuture<std::optional<QList<InteriorModule>>> saveInterior(const JsonId& facilityId,
                                                               const QList<InteriorModule>& modules);

    // Ships.
    QFuture<std::optional<QList<ShipRoute>>> getShipRoutes();
    QFuture<void> deleteShipRoute(const JsonId& routeId);
    QFuture<std::optional<QList<InventoryLine>>> getWarehouseInventory(const JsonId& warehouseId);

    // Co-operation.
    QFuture<QJsonValue> createInvite();
    QFuture<QJsonValue> joinEmpire(const QString& code);

private:
    // Sign-in and account creation share this: send, then take the token and
    // have it stored; the answer does not wait for the store.
    QFuture<QJsonValue> signIn(const QString& path, const QJsonObject& body);
    // Hands `token` to the store in the background; a refusal is logged once per attempt.
    void keepTokenStored(const QString& token);

    QString m_apiBase;
    CredentialStore& m_store;
    std::optional<QString> m_token;
    quint64 m_tokenGeneration = 0; // moves on with every change of the token
    QNetworkAccessManager m_network;
};

// Percent-encodes a path segment the way encodeURIComponent does.
QString encodePathSegment(const QString& text);

// The message of a refused request: the JSON body's `error` field when there is one,
// otherwise the body text itself, then mapped for the player.
QString refusalMessage(const QByteArray& body);

// The technology ids in a research answer.
QStringList readUnlockedTechs(const QJsonValue& research);

} // namespace velmora
