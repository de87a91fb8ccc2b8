/*
 * Turns method calls into HTTP requests under one base URL, and the answers into futures of JSON
 * or typed records. Each endpoint operation builds a path and perhaps a body, goes through
 * apiRequest, and where needed reshapes the answer in a continuation. apiRequest adds the headers,
 * picks the network call and ends in either a JSON value or an ApiError, which passes through
 * continuations that do not handle it. Loading, sign-in and sign-out share the token and its
 * generation counter, which keeps a late read of the store from overwriting a newer state.
 */
#include "api_client.h"

#include "friendly_error.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>
#include <memory>

namespace velmora {
namespace {

// Gives an error value of whatever JSON type a text form: strings come out without quotes, while
// objects and arrays become compact JSON.
QString jsonText(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Numbers, null and undefined get here. When JsonId cannot be made from the value, the text of
    // a default JsonId is used instead.
    return json::JsonId::from(value).value_or(json::JsonId()).toText();
}

// Serializes a request body of whatever JSON type. QJsonDocument takes only an object or an array
// at the top level, so other values need the detour at the end.
QByteArray jsonBytes(const QJsonValue& value)
{
    if (value.isObject()) {
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    if (value.isArray()) {
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    }
    // The value is written as a one-element array and the brackets are cut off again: true becomes
    // "[true]", 6 bytes, of which the 4 from index 1 are kept.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The answer's `field`, or undefined when it is absent.
QJsonValue field(const QJsonValue& answer, QStringView name)
{
    // toObject() gives an empty object when the answer is an array or a scalar, so an answer of
    // the wrong shape reads as a missing field instead of failing.
    return answer.toObject().value(name);
}

// The answer's `field` read as a list of records; nothing when absent or not a list.
template <typename T, typename Reader>
std::optional<QList<T>> listField(const QJsonValue& answer, QStringView name, Reader reader)
{
    const QJsonValue value = field(answer, name);
    // Callers can tell the two cases apart: an empty array gives an empty list, while a missing or
    // mistyped field gives nullopt.
    if (!value.isArray()) {
        return std::nullopt;
    }
    return json::readObjectList<T>(value.toArray(), reader);
}

// Builds an object from key and value pairs; if a key is repeated, the later value replaces the
// earlier one.
QJsonObject idBody(std::initializer_list<std::pair<QString, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto& [key, value] : fields) {
        object.insert(key, value);
    }
    return object;
}

// An id as one path segment. Ids are encoded everywhere, even where the server's own ids
// would pass unchanged: a number or a plain id is left as it is, and an odd one (with "/",
// "?" or "#") cannot reach another endpoint.
QString idSegment(const json::JsonId& id)
{
    return encodePathSegment(id.toText());
}

} // namespace

// Escapes the UTF-8 bytes of the text, so "a b/c" becomes "a%20b%2Fc". The result is plain ASCII,
// which is why fromLatin1 loses nothing.
QString encodePathSegment(const QString& text)
{
    // encodeURIComponent leaves these marks as they are as well as the unreserved set.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!'()*")));
}

QString refusalMessage(const QByteArray& body)
{
    // The raw body is the starting message and stays so when the body is not JSON, is not an
    // object, or has an "error" that is missing or null. With {"error":"x"} only "x" goes on to
    // friendlyError.
    QString message = QString::fromUtf8(body);
    if (const std::optional<QJsonValue> parsed = json::parseValue(body); parsed && parsed->isObject()) {
        const QJsonValue error = parsed->toObject().value(u"error");
        if (!error.isUndefined() && !error.isNull()) {
            message = jsonText(error);
        }
    }
    return friendlyError(message);
}

QStringList readUnlockedTechs(const QJsonValue& research)
{
    QStringList techs;
    // A missing or mistyped "unlockedTechs" gives an empty list, and entries that are not strings
    // are skipped one by one without dropping the rest.
    for (const QJsonValue& entry : field(research, u"unlockedTechs").toArray()) {
        if (entry.isString()) {
            techs.append(entry.toString());
        }
    }
    return techs;
}

ApiClient::ApiClient(QString apiBase, CredentialStore& store, QObject* parent)
    : QObject(parent), m_apiBase(std::move(apiBase)), m_store(store)
{}

QFuture<void> ApiClient::loadToken(std::optional<QFuture<std::optional<QString>>> started)
{
    // Remembered before the read begins, so that a change of the token while the read is under way
    // shows up as a different number in the continuation.
    const quint64 generation = m_tokenGeneration;
    // The store is asked only when the caller has not handed in a read already under way, which
    // avoids a second read.
    QFuture<std::optional<QString>> read = started ? *std::move(started) : m_store.readToken();
    return read.then(this, [this, generation](const std::optional<QString>& token) {
        // If the read began at generation 0 and a sign-in has since moved it to 1, the answer is
        // ignored. Otherwise it is taken as it is, so an empty answer leaves no token held. The
        // counter does not move here.
        if (generation == m_tokenGeneration) {
            m_token = token;
        }
    });
}

QList<QPair<QByteArray, QByteArray>> ApiClient::authHeaders() const
{
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    // Without a token the Authorization header is left out altogether, which is how the sign-in
    // requests go out when nobody is signed in yet.
    if (m_token) {
        headers.append({"Authorization", "Bearer " + m_token->toUtf8()});
    }
    return headers;
}

// Sends one request and reports its outcome through the returned future. Failures arrive as an
// ApiError in the future, not as an exception from this call.
QFuture<QJsonValue> ApiClient::apiRequest(const QString& path, const RequestOptions& options,
                                          std::shared_ptr<QByteArray> answerText)
{
    QList<QPair<QByteArray, QByteArray>> headers = authHeaders();
    for (const auto& [name, value] : options.headers) {
        // The default is removed before the caller's header is added, so the two do not both
        // remain. HTTP header names ignore case, so "content-type" has to replace "Content-Type".
        headers.removeIf(
            [&](const auto& existing) { return existing.first.compare(name, Qt::CaseInsensitive) == 0; });
        headers.append({name, value});
    }

    // The two parts are simply joined: "/api" and "/research" give "/api/research". A path without
    // its leading "/" would run into the base.
    QNetworkRequest request(QUrl(m_apiBase + path));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }

    // Upper case lets "post" match the comparisons below, and an empty method counts as GET.
    const QByteArray method = options.method.isEmpty() ? QByteArray("GET") : options.method.toUpper();
    // A missing body becomes empty bytes. The GET and DELETE branches below do not pass the body
    // on, so one given with those methods is not sent.
    const QByteArray body = options.body ? jsonBytes(*options.body) : QByteArray();
    QNetworkReply* reply = nullptr;
    if (method == "GET") {
        reply = m_network.get(request);
    } else if (method == "DELETE") {
        reply = m_network.deleteResource(request);
    } else if (method == "POST") {
        reply = m_network.post(request, body);
    } else if (method == "PUT") {
        reply = m_network.put(request, body);
    } else {
        // Other verbs, such as PATCH, go out under their own name and carry the body.
        reply = m_network.sendCustomRequest(request, method, body);
    }

    // A QPromise cannot be copied, so it is held by a shared pointer: the finished handler keeps
    // it alive after this function has returned its future.
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    promise->start();
    connect(reply, &QNetworkReply::finished, this, [reply, promise, answerText = std::move(answerText)] {
        // The reply is still emitting its signal, so it must not be deleted on the spot. Deletion
        // waits for the event loop, which leaves the reads below valid.
        reply->deleteLater();
        // The status attribute is set only once an HTTP status line has arrived; a failed
        // connection or name lookup leaves it invalid.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            // No HTTP answer at all: the transport's own one-line description.
            QString description = reply->errorString().simplified();
            promise->setException(ApiError(description));
        } else if (const int code = status.toInt(); code < 200 || code > 299) {
            // Statuses outside 200 to 299 count as refusals, redirects that were not followed
            // included. The code travels with the error, unlike in the transport case above, which
            // has none to give.
            promise->setException(ApiError(refusalMessage(reply->readAll()), code));
        } else if (const QByteArray text = reply->readAll();
                   const std::optional<QJsonValue> answer = json::parseValue(text)) {
            // Filled before the result is published, so a continuation that shares the buffer
            // finds the text in place. On a failure the buffer is left as it was.
            if (answerText) {
                *answerText = text;
            }
            promise->addResult(*answer);
        } else {
            // A success status does not save a body that cannot be parsed: the future fails, with
            // a code such as 200 in the error.
            promise->setException(ApiError(QString::fromUtf8("Réponse illisible du serveur"), code));
        }
        // Needed on every branch: continuations run when the future finishes, so without it both
        // answers and errors would stay undelivered.
        promise->finish();
    });
    return promise->future();
}

// Posts the credentials and adopts the token from the answer. A throw inside the continuation
// becomes the failure of the returned future, and a refused request skips the continuation, so in
// both cases the held token stays as it was.
QFuture<QJsonValue> ApiClient::signIn(const QString& path, const QJsonObject& body)
{
    return apiRequest(path, {"POST", body, {}})
        .then(this,
              [this](const QJsonValue& answer) {
                  const std::optional<QString> token = json::readString(answer.toObject(), u"accessToken");
                  if (!token || token->isEmpty()) {
                      // Keep the token we had rather than signing in with nothing.
                      throw ApiError(QString::fromUtf8("Réponse de connexion sans jeton"));
                  }
                  m_token = token;
                  // Moving the counter makes a loadToken read that is still under way stale, so
                  // the old stored token cannot replace this one.
                  ++m_tokenGeneration;
                  keepTokenStored(*token);
                  // The whole answer is passed on, so the caller can read the other fields next to
                  // the token.
                  return answer;
              });
}

void ApiClient::keepTokenStored(const QString& token)
{
    // Not awaited: the desktop's keychain may hold the write behind its own
    // prompt (a first keyring to create) for as long as the player leaves it
    // open. The token is held for this run whatever the store answers; the
    // continuation runs wherever the answer arrives and touches no member,
    // so it is harmless after this client has gone.
    m_store.writeToken(token).onFailed([] {
        qWarning().noquote() << "The access token could not be stored; it is kept in memory for this run only";
    });
}

QFuture<QJsonValue> ApiClient::login(const QString& email, const QString& password)
{
    return signIn(QStringLiteral("/auth/login"),
                  QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

QFuture<QJsonValue> ApiClient::registerAccount(const QString& username, const QString& email,
                                               const QString& password)
{
    return signIn(QStringLiteral("/auth/register"), QJsonObject{{QStringLiteral("username"), username},
                                                                {QStringLiteral("email"), email},
                                                                {QStringLiteral("password"), password}});
}

QFuture<void> ApiClient::clearToken()
{
    // The token in memory goes at once, before the store has answered, so later requests carry no
    // bearer even if the removal is slow or fails. The counter moves too, or a pending read could
    // bring the old token back. The returned future covers only the removal from the store.
    m_token.reset();
    ++m_tokenGeneration;
    return m_store.removeToken();
}

QFuture<EconomyState> ApiClient::getEconomyState()
{
    return apiRequest(QStringLiteral("/economy/state")).then(this, [](const QJsonValue& answer) {
        return readEconomyState(answer.toObject());
    });
}

QFuture<QJsonValue> ApiClient::createCompany(const QString& name)
{
    return apiRequest(QStringLiteral("/economy/company"),
                      {"POST", QJsonObject{{QStringLiteral("name"), name}}, {}})
        .then(this, [](const QJsonValue& answer) { return field(answer, u"company"); });
}

QFuture<QJsonValue> ApiClient::getMarketBook(const QString& resource, const QString& region)
{
    // The path encoder serves query values as well, because it also escapes "&" and "=": "a&b"
    // goes out as "a%26b" and cannot start another parameter.
    return apiRequest(QStringLiteral("/market/book?resource=") + encodePathSegment(resource) +
                      QStringLiteral("&region=") + encodePathSegment(region));
}

QFuture<QJsonValue> ApiClient::getMyOrders()
{
    return apiRequest(QStringLiteral("/market/my-orders"));
}

QFuture<StarSystem> ApiClient::getSystem(const JsonId& id)
{
    return apiRequest(QStringLiteral("/world/system/") + idSegment(id))
        .then(this, [](const QJsonValue& answer) { return readStarSystem(answer.toObject()); });
}

QFuture<std::optional<GalacticMarket>> ApiClient::getSystemMarket(const JsonId& systemId)
{
    // The prices are shown in the order the server lists them.
    auto text = std::make_shared<QByteArray>();
    // QJsonObject sorts its keys, so the parsed answer no longer knows the server's order. The
    // shared buffer gives the continuation the original text, from which the keys under market,
    // then basePrices, are read in sequence.
    return apiRequest(QStringLiteral("/world/system/") + idSegment(systemId) + QStringLiteral("/market"), {},
                      text)
        .then(this, [text](const QJsonValue& answer) -> std::optional<GalacticMarket> {
            const QJsonValue market = field(answer, u"market");
            // An answer without a market object, null included, is a successful result with no
            // market, not an error.
            if (!market.isObject()) {
                return std::nullopt;
            }
            return readGalacticMarket(
                market.toObject(),
                json::memberKeysInOrder(*text, QList<QStringView>{u"market", u"basePrices"}));
        });
}

QFuture<std::optional<QList<Facility>>> ApiClient::getPlanetFacilities(const JsonId& planetId)
{
    return apiRequest(QStringLiteral("/surface/planets/") + encodePathSegment(planetId.toText()) +
                      QStringLiteral("/facilities"))
        .then(this, [](const QJsonValue& answer) {
            return listField<Facility>(answer, u"facilities", readFacility);
        });
}

QFuture<QJsonValue> ApiClient::placeFacility(const JsonId& planetId, const QString& facilityType, double phi,
                                             double theta)
{
    const QJsonObject body{{QStringLiteral("facilityType"), facilityType},
                           {QStringLiteral("phi"), phi},
                           {QStringLiteral("theta"), theta}};
    // The operation completes with the "facility" record from the answer, or undefined when there
    // is none; callers have to check for that.
    return apiRequest(QStringLiteral("/surface/planets/") + encodePathSegment(planetId.toText()) +
                          QStringLiteral("/facilities"),
                      {"POST", body, {}})
        .then(this, [](const QJsonValue& answer) { return field(answer, u"facility"); });
}

QFuture<void> ApiClient::demolishFacility(const JsonId& facilityId)
{
    // The empty continuation at the end only drops the JSON answer to give a void future. A failed
    // request skips it and remains a failure.
    return apiRequest(QStringLiteral("/surface/facilities/") + encodePathSegment(facilityId.toText()),
                      {"DELETE", std::nullopt, {}})
        .then(this, [](const QJsonValue&) {});
}

QFuture<std::optional<QList<SurfaceRoute>>> ApiClient::getPlanetRoutes(const JsonId& planetId)
{
    return apiRequest(QStringLiteral("/surface/planets/") + encodePathSegment(planetId.toText()) +
                      QStringLiteral("/routes"))
        .then(this, [](const QJsonValue& answer) {
            return listField<SurfaceRoute>(answer, u"routes", readSurfaceRoute);
        });
}

QFuture<QJsonValue> ApiClient::createRoute(const JsonId& fromFacilityId, const JsonId& toFacilityId)
{
    // In the body the ids go through toJson(), not through the percent-encoded text used for path
    // segments.
    const QJsonObject body = idBody({{QStringLiteral("fromFacilityId"), fromFacilityId.toJson()},
                                     {QStringLiteral("toFacilityId"), toFacilityId.toJson()}});
    return apiRequest(QStringLiteral("/surface/routes"), {"POST", body, {}})
        .then(this, [](const QJsonValue& answer) { return field(answer, u"route"); });
}

QFuture<PlanetStats> ApiClient::getPlanetStats(const JsonId& planetId)
{
    // The reader gets both the parsed object and the text as it came. The continuation holds a
    // share of the buffer, so it lives until the answer has been read.
    auto text = std::make_shared<QByteArray>();
    return apiRequest(QStringLiteral("/surface/planets/") + encodePathSegment(planetId.toText()) +
                          QStringLiteral("/stats"),
                      {}, text)
        .then(this, [text](const QJsonValue& answer) { return readPlanetStats(answer.toObject(), *text); });
}

QFuture<QJsonValue> ApiClient::getResearch()
{
    return apiRequest(QStringLiteral("/research"));
}

QFuture<QJsonValue> ApiClient::researchTech(const QString& techId)
{
    // A POST without a body: the technology is named by the path alone, and the payload is empty.
    return apiRequest(QStringLiteral("/research/") + encodePathSegment(techId), {"POST", std::nullopt, {}});
}

QFuture<bool> ApiClient::checkAdmin()
{
    // A readable success answer means true, whatever it contains. Every failure becomes false, a
    // lost connection as much as a refusal, so false does not prove that the server said no.
    return apiRequest(QStringLiteral("/admin/me"))
        .then(this, [](const QJsonValue&) { return true; })
        .onFailed(this, [] { return false; });
}

QFuture<QJsonValue> ApiClient::adminResetPlayer(const QString& username, double resetCreditsTo,
                                                bool wipeActionLog)
{
    // All three fields are sent each time. A call with only a username therefore sends the
    // declared defaults, 0 credits and false for the log.
    const QJsonObject body{{QStringLiteral("username"), username},
                           {QStringLiteral("resetCreditsTo"), resetCreditsTo},
                           {QStringLiteral("wipeActionLog"), wipeActionLog}};
    return apiRequest(QStringLiteral("/admin/reset-player"), {"POST", body, {}});
}

QFuture<std::optional<QList<InteriorModule>>> ApiClient::getInterior(const JsonId& facilityId)
{
    return apiRequest(QStringLiteral("/surface/facilities/") + encodePathSegment(facilityId.toText()) +
                      QStringLiteral("/interior"))
        .then(this, [](const QJsonValue& answer) {
            return listField<InteriorModule>(answer, u"modules", readInteriorModule);
        });
}

QFuture<std::optional<QList<InteriorModule>>> ApiClient::saveInterior(const JsonId& facilityId,
                                                                      const QList<InteriorModule>& modules)
{
    // The full list goes out in the order given, and an empty one is sent as an empty array, not
    // left out.
    QJsonArray list;
    for (const InteriorModule& module : modules) {
        list.append(interiorModuleToJson(module));
    }
    return apiRequest(QStringLiteral("/surface/facilities/") + encodePathSegment(facilityId.toText()) +
                          QStringLiteral("/interior"),
                      {"PUT", QJsonObject{{QStringLiteral("modules"), list}}, {}})
        .then(this, [](const QJsonValue& answer) {
            // The result is the list the server sends back, not the one passed in, so a caller
            // that keeps its own copy may find differences.
            return listField<InteriorModule>(answer, u"modules", readInteriorModule);
        });
}

QFuture<std::optional<QList<ShipRoute>>> ApiClient::getShipRoutes()
{
    return apiRequest(QStringLiteral("/ships/routes")).then(this, [](const QJsonValue& answer) {
        return listField<ShipRoute>(answer, u"routes", readShipRoute);
    });
}

QFuture<void> ApiClient::deleteShipRoute(const JsonId& routeId)
{
    // As with demolishing, success carries no value, but the answer must still be readable JSON
    // for the future to succeed.
    return apiRequest(QStringLiteral("/ships/routes/") + idSegment(routeId), {"DELETE", std::nullopt, {}})
        .then(this, [](const QJsonValue&) {});
}

QFuture<std::optional<QList<InventoryLine>>> ApiClient::getWarehouseInventory(const JsonId& warehouseId)
{
    return apiRequest(QStringLiteral("/ships/warehouse/") + idSegment(warehouseId) +
                      QStringLiteral("/inventory"))
        .then(this, [](const QJsonValue& answer) {
            return listField<InventoryLine>(answer, u"inventory", readInventoryLine);
        });
}

QFuture<QJsonValue> ApiClient::createInvite()
{
    return apiRequest(QStringLiteral("/coop/invite"), {"POST", std::nullopt, {}});
}

QFuture<QJsonValue> ApiClient::joinEmpire(const QString& code)
{
    // The code is text from outside this class, so it is encoded to remain one path segment: "a/b"
    // becomes "a%2Fb".
    return apiRequest(QStringLiteral("/coop/join/") + encodePathSegment(code), {"POST", std::nullopt, {}});
}

} // namespace velmora
