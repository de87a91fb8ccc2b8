/*
 * Turns each request under /api into one answer: it finds the route, checks the bearer token where
 * the route needs one, calls the handler and converts thrown refusals and store errors into error
 * responses. A request goes from handle() through guarded() into dispatch(), which searches the
 * table filled by the constructor. Ordinary handlers return a response at once, while deferred
 * ones keep the responder and answer when their password job ends. The remaining functions are
 * store helpers shared by the handlers, and ensureWorld(), which fills an empty store with the
 * generated star system.
 */
#include "api.h"

#include "database.h"
#include "password_workers.h"
#include "security.h"
#include "world_gen.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <cstdio>

Api::Api(Database& db, const ServerSettings& settings, Clock clock, QObject* parent)
    : QObject(parent), m_db(db), m_settings(settings), m_clock(std::move(clock)),
      m_passwords(std::make_unique<PasswordWorkers>(settings.passwordThreads, settings.passwordQueue,
                                                    settings.fastPasswordHashing))
{
    // The patterns leave out the leading "api" because dispatch() strips it before comparing. A
    // route needs a token unless the last argument says otherwise.
    const auto add = [this](const char* method, const char* path, Handler handler,
                            bool authenticated = true) {
        m_routes.append(Route{QByteArray(method),
                              QString::fromLatin1(path).split(QLatin1Char('/'), Qt::SkipEmptyParts), handler,
                              nullptr, authenticated});
    };
    // Deferred routes are stored as unauthenticated, so their handlers get a call whose caller was
    // never filled in. That suits registration and login, which are where a token comes from.
    const auto addDeferred = [this](const char* method, const char* path, DeferredHandler handler) {
        m_routes.append(Route{QByteArray(method),
                              QString::fromLatin1(path).split(QLatin1Char('/'), Qt::SkipEmptyParts), nullptr,
                              handler, false});
    };
    addDeferred("POST", "auth/register", &Api::registerUser);
    addDeferred("POST", "auth/login", &Api::login);
    add("GET", "economy/state", &Api::economyState);
    add("POST", "economy/company", &Api::createCompany);
    add("POST", "coop/invite", &Api::createInvite);
    add("POST", "coop/join/{}", &Api::joinCompany);
    add("GET", "world/system/{}", &Api::getSystem);
    add("GET", "world/system/{}/market", &Api::getSystemMarket);
    add("GET", "market/book", &Api::marketBook);
    add("GET", "market/my-orders", &Api::myOrders);
    add("GET", "surface/planets/{}/facilities", &Api::planetFacilities);
    add("POST", "surface/planets/{}/facilities", &Api::placeFacility);
    add("DELETE", "surface/facilities/{}", &Api::demolishFacility);
    add("GET", "surface/planets/{}/routes", &Api::planetRoutes);
    add("POST", "surface/routes", &Api::createSurfaceRoute);
    add("GET", "surface/planets/{}/stats", &Api::planetStats);
    add("GET", "surface/facilities/{}/interior", &Api::getInterior);
    add("PUT", "surface/facilities/{}/interior", &Api::putInterior);
    add("GET", "ships/routes", &Api::shipRoutes);
    add("POST", "ships/routes", &Api::createShipRoute);
    add("DELETE", "ships/routes/{}", &Api::deleteShipRoute);
    add("GET", "ships/warehouse/{}/inventory", &Api::warehouseInventory);
    add("GET", "research", &Api::research);
    add("POST", "research/{}", &Api::buyResearch);
    // The table only asks for a valid token here; the administrator check is made inside both
    // handlers.
    add("GET", "admin/me", &Api::adminMe);
    add("POST", "admin/reset-player", &Api::adminResetPlayer);
}

// Defined here, where PasswordWorkers is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
Api::~Api() = default;

// Since a conflict makes the work run a second time, it must be repeatable: nothing outside the
// rolled-back transaction may already have changed when it throws.
HttpResponse Api::guarded(const std::function<HttpResponse()>& work)
{
    const QString unavailable = QStringLiteral("Service unavailable");
    // A transaction that a concurrent instance beat is rolled back whole and run once more.
    for (int attempt = 0;; ++attempt) {
        try {
            if (!m_db.available()) {
                return HttpResponse::error(503, unavailable);
            }
            return work();
        } catch (const ApiError& e) {
            return HttpResponse::error(e.status, e.message);
        } catch (const DbError& e) {
            // Only the first conflict loops. A second one, with attempt at 1, is not Unavailable
            // either, so it falls through to the log line and the 500.
            if (e.kind() == DbError::Kind::Conflict && attempt == 0) {
                continue;
            }
            if (e.kind() == DbError::Kind::Unavailable) {
                return HttpResponse::error(503, unavailable);
            }
            // Statement texts hold no bound values, so this line cannot carry a secret.
            std::fprintf(stderr, "velmora-server: internal error: %s\n", e.what());
            return HttpResponse::error(500, QStringLiteral("Internal error"));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora-server: internal error: %s\n", e.what());
            return HttpResponse::error(500, QStringLiteral("Internal error"));
        }
    }
}

void Api::handle(const HttpRequest& request, QObject* context, Responder done)
{
    // The caller (a connection, a waiting test) may be gone by the time a password job finishes.
    const QPointer<QObject> guard(context);
    // The responder owns copies of the guard and of the callback, so a deferred handler can keep
    // it after this function has returned. With a null context the answer is dropped.
    const Responder answer = [guard, done = std::move(done)](const HttpResponse& response) {
        if (guard) {
            done(response);
        }
    };
    // A handler either answers itself or throws a refusal before anything is queued.
    const HttpResponse refusal = guarded([&]() {
        dispatch(request, answer);
        return HttpResponse{0, {}};
    });
    // Status 0 marks that dispatch() returned normally, so a handler has answered or will do so
    // later. Any other status came from guarded() itself, and sending it here cannot produce a
    // second answer.
    if (refusal.status != 0) {
        answer(refusal);
    }
}

HttpResponse Api::handle(const HttpRequest& request)
{
    std::optional<HttpResponse> out;
    QEventLoop loop;
    handle(request, &loop, [&](const HttpResponse& response) {
        out = response;
        loop.quit();
    });
    // A route that answers at once has already called quit() before the loop runs, which has no
    // effect on a later exec(). Entering the loop then would wait for an answer that has already
    // come.
    if (!out) {
        loop.exec();
    }
    return *out;
}

void Api::dispatch(const HttpRequest& request, const Responder& answer)
{
    QStringList segments;
    // Splitting comes before percent-decoding, so an encoded slash (%2F) stays inside its segment.
    // Empty parts are dropped, which makes "/api//research/" equal to "/api/research".
    for (const QByteArray& raw : request.path.split('/')) {
        if (!raw.isEmpty()) {
            segments.append(QUrl::fromPercentEncoding(raw));
        }
    }
    if (segments.isEmpty() || segments.first() != QLatin1String("api")) {
        refuse(404, QStringLiteral("Not found"));
    }
    segments.removeFirst();

    // Separates a wrong method from an unknown path: DELETE on /api/research matches a pattern but
    // no method and gives 405, while /api/nothing gives 404.
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        if (route.segments.size() != segments.size()) {
            continue;
        }
        // Collected afresh for each route, so values from a pattern that failed halfway are
        // discarded. For /api/surface/planets/7/stats the matching route yields the single
        // parameter "7", still as unchecked text.
        QStringList params;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            if (route.segments.at(i) == QLatin1String("{}")) {
                params.append(segments.at(i));
            } else {
                match = route.segments.at(i) == segments.at(i);
            }
        }
        if (!match) {
            continue;
        }
        pathKnown = true;
        // The search goes on because the same path can appear again with another method, as the
        // GET and POST entries for a planet's facilities do.
        if (route.method != request.method) {
            continue;
        }
        Call call{request, params, {}};
        // The token is checked only once path and method fit, so a request without one still gets
        // 404 or 405 for a route that does not exist.
        if (route.authenticated) {
            call.caller = authenticate(request);
        }
        if (route.handler) {
            // The answer is sent only after the handler has returned. If it throws, nothing has
            // been sent yet and guarded() can still retry or refuse.
            answer((this->*route.handler)(call));
        } else {
            (this->*route.deferred)(call, answer);
        }
        return;
    }
    if (pathKnown) {
        refuse(405, QStringLiteral("Method not allowed"));
    }
    refuse(404, QStringLiteral("Not found"));
}

// A missing header, another scheme and an unknown or expired token all get the same 401. Since
// refuse() throws, the code after each check can rely on it having passed.
Caller Api::authenticate(const HttpRequest& request)
{
    const QByteArray header = request.header("authorization");
    // The scheme name is case-insensitive in HTTP.
    if (header.size() < 7 || header.left(7).toLower() != "bearer ") {
        refuse(401, QStringLiteral("Unauthorized"));
    }
    const auto caller = callerForToken(header.mid(7).trimmed());
    if (!caller) {
        refuse(401, QStringLiteral("Unauthorized"));
    }
    return *caller;
}

// The store holds only a digest of the token, so the raw value is digested before the lookup. The
// LEFT JOIN keeps players without a company, whose company columns come back null. Expiry is
// strict: a token whose expires_at equals the current second no longer counts.
std::optional<Caller> Api::callerForToken(const QByteArray& token)
{
    // Well-formed tokens are 64 hex digits; anything else cannot match and skips the lookup.
    if (token.size() != 64) {
        return std::nullopt;
    }
    const auto row = m_db.row(QStringLiteral("SELECT u.id, u.username, m.company_id, m.role FROM tokens t "
                                             "JOIN users u ON u.id = t.user_id "
                                             "LEFT JOIN members m ON m.user_id = u.id "
                                             "WHERE t.digest = ? AND t.expires_at > ?"),
                              {security::tokenDigest(token), now()});
    if (!row) {
        return std::nullopt;
    }
    Caller caller;
    caller.userId = row->at(0).toLongLong();
    caller.username = row->at(1).toString();
    if (!row->at(2).isNull()) {
        caller.companyId = row->at(2).toLongLong();
        caller.role = row->at(3).toString();
    }
    return caller;
}

std::optional<qint64> Api::companyOf(qint64 userId)
{
    const QVariant v =
        m_db.scalar(QStringLiteral("SELECT company_id FROM members WHERE user_id = ?"), {userId});
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    return v.toLongLong();
}

// The comparison with 'owner' yields 1 or 0, so descending order puts the owner first. The user id
// settles equal joining times and keeps the order stable.
QList<MemberInfo> Api::members(qint64 companyId)
{
    QList<MemberInfo> out;
    const auto rows = m_db.rows(QStringLiteral("SELECT u.id, u.username, m.role FROM members m "
                                               "JOIN users u ON u.id = m.user_id WHERE m.company_id = ? "
                                               "ORDER BY m.role = 'owner' DESC, m.joined_at, u.id"),
                                {companyId});
    for (const QVariantList& r : rows) {
        out.append(MemberInfo{r.at(0).toLongLong(), r.at(1).toString(), r.at(2).toString()});
    }
    return out;
}

// Opens no transaction of its own. Called before the caller's commit, the entry is kept or rolled
// back together with the action it records.
void Api::logAction(qint64 userId, const QString& action, const QJsonObject& detail)
{
    m_db.insert(
        QStringLiteral("INSERT INTO action_log (user_id, at, action, detail) VALUES (?, ?, ?, ?)"),
        {userId, now(), action, QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact))});
}

// Returns whether a row was changed. With a balance of 500, spending 500 leaves 0 and returns
// true, while spending 600 matches no row and returns false, as does an unknown company. The
// amount must not be negative, since that would pass the check and raise the balance.
bool Api::spendCredits(qint64 companyId, qint64 amount)
{
    // One statement checks and spends: a balance never goes below zero, whatever else runs.
    return m_db.exec(
               QStringLiteral("UPDATE companies SET credits = credits - ? WHERE id = ? AND credits >= ?"),
               {amount, companyId, amount}) == 1;
}

void Api::ensureWorld()
{
    Transaction tx(m_db);
    // Instances starting together: one generates the world, the others find it made.
    m_db.enter(Section::Schema);
    // Checked after entering the section, or two instances could both count zero. Returning
    // without a commit loses nothing, as nothing has been written.
    if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM systems WHERE id = 1")).toLongLong() > 0) {
        return;
    }
    // The seed matters only on this first run; changing the setting later leaves the stored world
    // as it is.
    const worldgen::System system = worldgen::generate(m_settings.seed);
    m_db.exec(QStringLiteral("INSERT INTO systems (id, seed, star_color, market_id, market_orbit_angle) "
                             "VALUES (1, ?, ?, 1, ?)"),
              {static_cast<qint64>(system.seed), system.starColor, system.marketOrbitAngle});
    for (qsizetype r = 0; r < system.rings.size(); ++r) {
        const worldgen::Ring& ring = system.rings.at(r);
        m_db.exec(QStringLiteral("INSERT INTO rings (system_id, ring_index, radius) VALUES (1, ?, ?)"),
                  {static_cast<qint64>(r), ring.radius});
        for (qsizetype p = 0; p < ring.planets.size(); ++p) {
            const worldgen::Planet& planet = ring.planets.at(p);
            // A planet's resources are kept as one JSON array in a text column, not as rows of
            // their own.
            QJsonArray resources;
            for (const auto& [type, richness] : planet.resources) {
                resources.append(QJsonObject{{QStringLiteral("resourceType"), type},
                                             {QStringLiteral("richness"), richness}});
            }
            m_db.exec(QStringLiteral("INSERT INTO planets (id, system_id, ring_index, position, name, angle, "
                                     "biome, size, resources) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?)"),
                      {planet.id, static_cast<qint64>(r), static_cast<qint64>(p), planet.name, planet.angle,
                       planet.biome, planet.size,
                       QString::fromUtf8(QJsonDocument(resources).toJson(QJsonDocument::Compact))});
        }
    }
    // Everything is committed together, so finding system 1 at a later start also means that its
    // rings and planets are there.
    tx.commit();
}
