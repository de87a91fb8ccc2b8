/*
 * Drives ApiClient over real HTTP against a local peer that plays back queued responses and
 * records what it was sent. Tests queue replies, wait for each returned future, and then inspect
 * the recorded requests by index, so the order of calls and the order of replies must match. The
 * covered rules are header and token handling, path and body encoding, the wording of failures,
 * and optional results for absent fields. The token tests share one credential store between
 * successive clients to imitate restarts, or hold back a stored token to test late reads.
 */
#include "api_client.h"
#include "future_wait.h"
#include "held_credential_store.h"
#include "http_peer.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <functional>
#include <gtest/gtest.h>

using namespace velmora;
using velmora::test::CannedResponse;
using velmora::test::failureOf;
using velmora::test::HttpPeer;
using velmora::test::waitFor;

namespace {

// A client talking to a fresh local peer, with its token in memory.
struct Fixture
{
    HttpPeer peer;
    MemoryCredentialStore store;
    // Declared last because its initializer uses the peer's address and the store. Members are
    // destroyed in reverse order, so the client also goes before the two things it was built on.
    ApiClient api{peer.origin() + "/api", store};

    QByteArray header(int request, const QByteArray& name) const
    {
        // An unknown request index or header gives an empty array, not a crash, so an absent
        // header fails a comparison with its expected text. Names are looked up in lower case.
        return peer.requests().value(request).headers.value(name).value(0);
    }
};

QJsonValue jsonOf(const char* text)
{
    // The parse result is dereferenced unchecked, so the text must be valid JSON.
    return *json::parseValue(text);
}

} // namespace

TEST(ApiClient, SendsJsonHeadersAndTheBearerTokenOnceHeld)
{
    Fixture f;
    f.peer.respond({{200, R"({"unlockedTechs":["a"]})"},
                    {200, R"({"accessToken":"tok-1","user":{}})"},
                    {200, "{}"},
                    {200, "{}"}});

    // Made before any sign-in, so this request shows that no authorization header is sent while no
    // token is held.
    const QFuture<QJsonValue> research = f.api.getResearch();
    ASSERT_TRUE(waitFor(research));
    EXPECT_EQ(readUnlockedTechs(research.result()), QStringList{"a"});
    EXPECT_EQ(f.peer.requests()[0].method, "GET");
    EXPECT_EQ(f.peer.requests()[0].target, "/api/research");
    EXPECT_EQ(f.header(0, "content-type"), "application/json");
    EXPECT_FALSE(f.peer.requests()[0].headers.contains("authorization"));

    const auto login = f.api.login("a@b.c", "secret");
    ASSERT_TRUE(waitFor(login));
    EXPECT_EQ(login.result().toObject().value("accessToken"), "tok-1");
    EXPECT_EQ(json::parseValue(f.peer.requests()[1].body),
              jsonOf(R"({"email":"a@b.c","password":"secret"})"));

    ASSERT_TRUE(waitFor(f.api.demolishFacility(JsonId::fromNumber(3))));
    EXPECT_EQ(f.peer.requests()[2].method, "DELETE");
    // The token is taken from the login answer without any further call by the test.
    EXPECT_EQ(f.header(2, "authorization"), "Bearer tok-1");
    EXPECT_EQ(f.header(2, "content-type"), "application/json");

    // Caller headers win over ours, whatever their spelling.
    ASSERT_TRUE(waitFor(f.api.apiRequest("/x", {"POST", QJsonValue(1), {{"content-type", "text/plain"}}})));
    // Comparing the whole list of values also proves that the default application/json was
    // replaced and not sent alongside.
    EXPECT_EQ(f.peer.requests()[3].headers.value("content-type"), QList<QByteArray>{"text/plain"});
    EXPECT_EQ(f.peer.requests()[3].body, "1");
}

TEST(ApiClient, TurnsRefusalsAndUnreadableAnswersIntoMessages)
{
    // A plain text body is passed on unchanged, even when empty. A known error text is translated
    // and keeps its number, here 450. A null error falls back to the whole body, an object is
    // shown as JSON, and a 200 whose body is not JSON counts as a failure.
    const struct
    {
        CannedResponse response;
        QString expected;
    } cases[] = {
        {{500, "Internal oops", "text/plain"}, "Internal oops"},
        {{500, "", "text/plain"}, ""},
        {{400, R"({"error":"Insufficient credits, need 450"})"},
         QString::fromUtf8("Crédits insuffisants (450 nécessaires)")},
        {{404, R"({"error":"route not found"})"}, "Ressource introuvable"},
        {{401, R"({"error":"Unauthorized"})"}, QString::fromUtf8("Non authentifié — reconnecte-toi")},
        {{400, R"({"error":null,"detail":"x"})"}, R"({"error":null,"detail":"x"})"},
        {{409, R"({"error":{"code":3}})"}, R"({"code":3})"},
        {{200, ""}, QString::fromUtf8("Réponse illisible du serveur")},
        {{200, "<html>", "text/html"}, QString::fromUtf8("Réponse illisible du serveur")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.body.toStdString());
        // A new peer and client for each row, so no reply or token carries over from the row
        // before.
        Fixture f;
        f.peer.respond({c.response});
        // DELETE too: a success must carry JSON.
        EXPECT_EQ(failureOf<ApiError>(f.api.demolishFacility(JsonId::fromText("f1"))), c.expected);
    }
}

TEST(ApiClient, TransportFailuresAreNotMappedAndAdminCheckNeverFails)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a port number where nothing listens and the connection is refused.
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    MemoryCredentialStore store;
    ApiClient api(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort), store);

    // The wording comes from the network layer and can vary, so just its form is checked: not
    // empty and on one line.
    const QString message = failureOf<ApiError>(api.getResearch());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains('\n'));

    // The same dead port, but here the failure is turned into a false result and the future
    // completes normally.
    const QFuture<bool> admin = api.checkAdmin();
    ASSERT_TRUE(waitFor(admin));
    EXPECT_FALSE(admin.result());
}

TEST(ApiClient, BuildsPathsAndBodiesOfOperations)
{
    Fixture f;
    // Nine calls follow this single queued reply, so the test relies on the peer repeating it.
    f.peer.respond({{200, "{}"}});
    // An ASSERT inside a lambda leaves the lambda, not the test. The size check further down
    // therefore guards the indexing if one of the calls did not get through. Waiting for each call
    // in turn also makes the request index equal the call order.
    auto finish = [](const auto& future) { ASSERT_TRUE(waitFor(future)); };
    finish(f.api.getPlanetFacilities(JsonId::fromText("a/b c")));
    finish(f.api.getMarketBook("metal ore", QString::fromUtf8("nord-é")));
    finish(f.api.getSystem(JsonId::fromNumber(7)));
    finish(f.api.createRoute(JsonId::fromNumber(3), JsonId::fromText("x")));
    finish(f.api.researchTech("deep drill"));
    finish(
        f.api.saveInterior(JsonId::fromNumber(5), {{JsonId::fromNumber(1), "press", 2, 3, 1, std::nullopt}}));
    finish(f.api.joinEmpire("AB/CD"));
    finish(f.api.adminResetPlayer("demo"));
    finish(f.api.deleteShipRoute(JsonId::fromText("9/../../admin?x")));

    const auto& r = f.peer.requests();
    ASSERT_EQ(r.size(), 9);
    // The slash inside the id becomes %2F and the space %20, so the id cannot add a path segment.
    EXPECT_EQ(r[0].target, "/api/surface/planets/a%2Fb%20c/facilities");
    EXPECT_EQ(r[1].target, "/api/market/book?resource=metal%20ore&region=nord-%C3%A9");
    EXPECT_EQ(r[2].target, "/api/world/system/7");
    // An id keeps its JSON type: the number 3 goes out as 3 and the text x as a string.
    EXPECT_EQ(json::parseValue(r[3].body), jsonOf(R"({"fromFacilityId":3,"toFacilityId":"x"})"));
    EXPECT_EQ(r[4].method, "POST");
    EXPECT_EQ(r[4].target, "/api/research/deep%20drill");
    EXPECT_TRUE(r[4].body.isEmpty());
    EXPECT_EQ(r[5].method, "PUT");
    // The module's own id, 1, is not sent. The values 2, 3, 1 become x, z and level, and an unset
    // direction is written as null instead of being left out.
    EXPECT_EQ(json::parseValue(r[5].body),
              jsonOf(R"({"modules":[{"moduleType":"press","x":2,"z":3,"level":1,"direction":null}]})"));
    EXPECT_EQ(r[6].target, "/api/coop/join/AB%2FCD");
    EXPECT_EQ(r[8].target, "/api/ships/routes/9%2F..%2F..%2Fadmin%3Fx"); // stays one segment
    // The call gave just the name, so the two defaults are written out explicitly in the body.
    EXPECT_EQ(json::parseValue(r[7].body),
              jsonOf(R"({"username":"demo","resetCreditsTo":0,"wipeActionLog":false})"));
}

TEST(ApiClient, OperationsCompleteWithNothingWhenTheirFieldIsAbsent)
{
    Fixture f;
    // One reply for each call below, in order: no field at all, a list with a stray number in it,
    // a text where the market should be, and an object where a list of routes should be.
    f.peer.respond({{200, "{}"},
                    {200, R"({"facilities":[{"id":1,"facilityType":"warehouse"}, 3]})"},
                    {200, R"({"market":"closed"})"},
                    {200, R"({"routes":{}})"}});
    const auto absent = f.api.getPlanetFacilities(JsonId::fromNumber(1));
    ASSERT_TRUE(waitFor(absent));
    // The future succeeds and holds an empty optional; an absent field is not reported as an
    // ApiError.
    EXPECT_FALSE(absent.result());

    const auto present = f.api.getPlanetFacilities(JsonId::fromNumber(1));
    ASSERT_TRUE(waitFor(present));
    ASSERT_TRUE(present.result());
    // Two entries came in and one remains: the bare 3 is not an object and is skipped without
    // spoiling the list.
    ASSERT_EQ(present.result()->size(), 1);
    EXPECT_EQ(present.result()->at(0).facilityType, "warehouse");

    const auto market = f.api.getSystemMarket(JsonId::fromNumber(1));
    ASSERT_TRUE(waitFor(market));
    EXPECT_FALSE(market.result());

    const auto routes = f.api.getShipRoutes();
    ASSERT_TRUE(waitFor(routes));
    EXPECT_FALSE(routes.result());
}

TEST(ApiClient, KeepsTheTokenAcrossRestartsUntilCleared)
{
    HttpPeer peer;
    MemoryCredentialStore store;
    {
        ApiClient api(peer.origin() + "/api", store);
        peer.respond({{200, R"({"accessToken":"first"})"},
                      {401, R"({"error":"bad password"})"},
                      {200, R"({"user":1})"}});
        ASSERT_TRUE(waitFor(api.registerAccount("ada", "a@b.c", "pw")));
        // A refused sign-in and an answer without a token leave the held token alone.
        EXPECT_FALSE(failureOf<ApiError>(api.login("a@b.c", "wrong")).isEmpty());
        // This answer is a 200 with valid JSON, yet without an access token the sign-in is
        // reported as failed.
        EXPECT_FALSE(failureOf<ApiError>(api.login("a@b.c", "pw")).isEmpty());
        EXPECT_EQ(api.token(), "first");
    }
    {
        ApiClient restarted(peer.origin() + "/api", store);
        // A new client does not show the stored token until loadToken() has finished.
        ASSERT_TRUE(waitFor(restarted.loadToken()));
        EXPECT_EQ(restarted.token(), "first");
        ASSERT_TRUE(waitFor(restarted.clearToken()));
        peer.respond({{200, "{}"}});
        ASSERT_TRUE(waitFor(restarted.getMyOrders()));
        EXPECT_FALSE(peer.requests().last().headers.contains("authorization"));
    }
    // A third client on the same store shows that clearing reached the store and not just the
    // memory of the client that did it.
    ApiClient again(peer.origin() + "/api", store);
    ASSERT_TRUE(waitFor(again.loadToken()));
    EXPECT_FALSE(again.token());
}

TEST(ApiClient, AStoredTokenReadLateNeverReplacesANewerToken)
{
    // Each row acts between the start of the stored read and its answer. The answer is the same in
    // each row, so the expected token depends solely on that action.
    const struct Case
    {
        const char* name;
        std::function<void(ApiClient&, HttpPeer&)> meanwhile;
        std::optional<QString> expected;
    } cases[] = {
        {"nothing happened", [](ApiClient&, HttpPeer&) {}, QStringLiteral("stored")},
        {"the read was given up", [](ApiClient& api, HttpPeer&) { api.abandonTokenLoad(); }, std::nullopt},
        {"the player signed in",
         [](ApiClient& api, HttpPeer& peer) {
             peer.respond({{200, R"({"accessToken":"fresh"})"}});
             ASSERT_TRUE(waitFor(api.login("a@b.c", "pw")));
         },
         QStringLiteral("fresh")},
        {"the player signed out", [](ApiClient& api, HttpPeer&) { ASSERT_TRUE(waitFor(api.clearToken())); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        test::HeldCredentialStore store;
        ApiClient api(peer.origin() + "/api", store);
        // Not waited for yet: the held store leaves the read open until answer() is called, which
        // gives the row's action its window.
        const QFuture<void> loaded = api.loadToken();
        c.meanwhile(api, peer);
        store.answer(QStringLiteral("stored"));
        // The load has to finish in each row, including the one where it was given up; otherwise a
        // caller waiting on it would hang.
        ASSERT_TRUE(waitFor(loaded));
        EXPECT_EQ(api.token(), c.expected);
    }
}
