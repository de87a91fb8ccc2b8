// Password work runs on a bounded pool: what a full pool answers, how sign-ups that race on the
// same name end, and that an answer whose caller has gone is dropped without harm.

#include "server_fixture.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

namespace {

// An answer that may come later; `status` stays 0 until it does.
struct Pending
{
    int status = 0;   // HTTP status, 0 while unanswered
    QJsonObject json; // parsed body
};

// A server whose pool holds one running job and two waiting ones.
class PasswordPoolTest : public ServerFixture
{
protected:
    void configure(ServerSettings& settings) override
    {
        settings.passwordThreads = 1;
        settings.passwordQueue = 2;
    }

    // Starts a request without running the event loop, so nothing queued can finish meanwhile.
    std::shared_ptr<Pending> start(const QByteArray& path, const QJsonObject& body,
                                   QObject* context = nullptr)
    {
        auto pending = std::make_shared<Pending>();
        m_requests.push_back(std::make_unique<HttpRequest>());
        HttpRequest& request = *m_requests.back();
        request.method = "POST";
        request.path = path;
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.peer = QHostAddress(QStringLiteral("127.0.0.1"));
        m_server->api().handle(request, context ? context : &m_context, [pending](const HttpResponse& r) {
            pending->status = r.status;
            pending->json = QJsonDocument::fromJson(r.body).object();
        });
        return pending;
    }

    std::shared_ptr<Pending> startSignUp(const QString& name, const QString& email,
                                         QObject* context = nullptr)
    {
        return start("/api/auth/register",
                     QJsonObject{{"username", name}, {"email", email}, {"password", "password-1"}}, context);
    }

    // Runs the event loop until every pending answer is in (bounded, so a lost answer fails the test).
    void settle(const std::vector<std::shared_ptr<Pending>>& pendings)
    {
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
            if (std::all_of(pendings.begin(), pendings.end(), [](const auto& p) { return p->status != 0; })) {
                loop.quit();
            }
        });
        tick.start(5);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QObject m_context;                                    // stands for a connection that stays open
    std::vector<std::unique_ptr<HttpRequest>> m_requests; // kept alive while answers are pending
};

VELMORA_ON_EVERY_STORE(PasswordPoolTest);

TEST_P(PasswordPoolTest, AFullPoolAnswersServerBusyAtOnceAndTheQueuedRequestsStillFinish)
{
    std::vector<std::shared_ptr<Pending>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(
            startSignUp(QStringLiteral("pilot%1").arg(i), QStringLiteral("pilot%1@example.org").arg(i)));
    }
    const auto busySignUp = startSignUp(QStringLiteral("late"), QStringLiteral("late@example.org"));
    const auto busyLogin =
        start("/api/auth/login", QJsonObject{{"email", "admin@example.org"}, {"password", "password-1"}});
    for (const auto& refused : {busySignUp, busyLogin}) {
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->json.value("error").toString(), "Server busy");
    }
    for (const auto& p : queued) {
        EXPECT_EQ(p->status, 0) << "answered before the event loop ran";
    }

    settle(queued);
    for (const auto& p : queued) {
        EXPECT_EQ(p->status, 201);
    }
    // The slots are free again, and the refused sign-up left nothing behind.
    const auto retry = startSignUp(QStringLiteral("late"), QStringLiteral("late@example.org"));
    settle({retry});
    EXPECT_EQ(retry->status, 201);
}

TEST_P(PasswordPoolTest, OfTwoSignUpsRacingForOneNameOrAddressTheLaterGetsAConflict)
{
    const struct
    {
        const char* name;
        QString firstName, firstEmail, secondName, secondEmail;
        QString error;
    } cases[] = {
        {"same user name", "racer", "racer1@example.org", "racer", "racer2@example.org",
         "Username already exists"},
        {"same user name in other case", "Twin", "twin1@example.org", "tWIN", "twin2@example.org",
         "Username already exists"},
        {"same e-mail", "first", "shared@example.org", "second", "shared@example.org",
         "Email already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both pass the early check: neither account exists until a hash is done.
        const auto first = startSignUp(c.firstName, c.firstEmail);
        const auto second = startSignUp(c.secondName, c.secondEmail);
        settle({first, second});
        EXPECT_EQ(first->status, 201);
        EXPECT_EQ(second->status, 409);
        EXPECT_EQ(second->json.value("error").toString(), c.error);
    }
    // The winner's password is the one stored.
    const Reply login = call("POST", "/api/auth/login",
                             QJsonObject{{"email", "racer1@example.org"}, {"password", "password-1"}}, {});
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(call("POST", "/api/auth/login",
                   QJsonObject{{"email", "racer2@example.org"}, {"password", "password-1"}}, {})
                  .status,
              401);
}

TEST_P(PasswordPoolTest, AnAnswerForACallerThatHasGoneIsDropped)
{
    auto connection = std::make_unique<QObject>();
    bool answered = false;
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/register";
    request.body = R"({"username":"leaver","email":"leaver@example.org","password":"password-1"})";
    request.peer = QHostAddress(QStringLiteral("127.0.0.1"));
    m_server->api().handle(request, connection.get(), [&answered](const HttpResponse&) { answered = true; });
    connection.reset(); // the client hangs up while the hash is being computed

    // A later request on a live caller finishes after the dropped one (one worker, first in first out).
    const auto after = startSignUp(QStringLiteral("stayer"), QStringLiteral("stayer@example.org"));
    settle({after});
    EXPECT_EQ(after->status, 201);
    EXPECT_FALSE(answered);
    // The sign-up itself went through: its account can log in.
    EXPECT_EQ(logIn(QStringLiteral("leaver")).size(), 64);
}

TEST_P(PasswordPoolTest, LoginChecksStillRunningCountTowardsTheFailureLimit)
{
    const QJsonObject wrong{{"email", "admin@example.org"}, {"password", "wrong-guess"}};
    for (int i = 0; i < 8; ++i) {
        const auto guess = start("/api/auth/login", wrong);
        settle({guess});
        ASSERT_EQ(guess->status, 401);
    }
    // Eight failures and two guesses still being checked: a guess sent now could be the eleventh failure.
    const auto ninth = start("/api/auth/login", wrong);
    const auto tenth = start("/api/auth/login", wrong);
    const auto eleventh = start("/api/auth/login", wrong);
    EXPECT_EQ(eleventh->status, 429);
    EXPECT_EQ(eleventh->json.value("error").toString(), "Too many attempts");
    settle({ninth, tenth});
    EXPECT_EQ(ninth->status, 401);
    EXPECT_EQ(tenth->status, 401);
}

} // namespace
