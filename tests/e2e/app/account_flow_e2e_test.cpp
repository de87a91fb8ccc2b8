// The sign-in, account, join and company screens driven through their views,
// against the real game server or a scripted peer where a test needs an
// answer the server never gives.

#include "account_flow.h"
#include "api_client.h"
#include "credential_store.h"
#include "localizer.h"
#include "quick_items.h"
#include "realtime_channel.h"
#include "scripted_http_peer.h"
#include "server_process.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// Builds a whole client in-process per test, feeds it key and mouse events through its window, and
// checks the resulting screen, texts, session state and stored token. A test constructs a Client
// on a peer's or server's origin, usually calls start() to load the token and enter the flow, then
// alternates type/click steps with waits on a condition. The waits matter because replies and
// screen changes arrive through the Qt event loop, which runs only while a test waits. Clients may
// share a credential store, which is how a restart with a remembered token is played out.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)

using namespace velmora;
using velmora::test::findAll;

namespace {

// Hidden items count as absent, so a null result also means "not on screen"; the tests use this to
// tell which form is showing.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    return test::findItem(root, name, test::Visibility::VisibleOnly);
}

// Runs the event loop until the condition holds or `ms` runs out, then returns whether it held. A
// timeout is only a false result, so each caller has to assert on it.
bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    return QTest::qWaitFor(condition, ms);
}

// One client as the executable builds it, with its screens in a window, a
// token store in memory and the server address of the test.
struct Client
{
    // Without a store the client gets an empty one of its own; passing one lets a token outlive
    // this client. The members are initialised in declaration order, so credentials must stay
    // declared ahead of api, and the objects handed to flow ahead of flow.
    explicit Client(const QString& origin, std::shared_ptr<MemoryCredentialStore> store = {})
        : credentials(store ? std::move(store) : std::make_shared<MemoryCredentialStore>()),
          api(origin + QStringLiteral("/api"), *credentials), realtime(origin),
          flow(api, localizer, realtime, session, surface)
    {
        root = test::showAppRoot(engine, window, &flow);
    }

    // Runs the start-up order: token read once, then the entry.
    void start()
    {
        // The continuation writes to this local by reference, so the wait below has to see it run
        // before the function returns. Entering the flow earlier would decide the first screen
        // before the token was read.
        bool loaded = false;
        api.loadToken().then([&loaded] { loaded = true; });
        EXPECT_TRUE(waitFor([&] { return loaded; }));
        flow.startClient();
    }

    // Looks the item up afresh on each call, so no pointer is kept across a change of screen.
    // Returns null when nothing visible has that name.
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }

    // Saves what the window shows into the test's output folder, for review.
    void snapshot(const QString& name)
    {
        // Gives pending layout a moment, so the grabbed image shows the finished screen.
        settle();
        const QString dir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        window.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Lets a freshly drawn screen lay itself out before the pointer aims at it.
    void settle() { QTest::qWait(30); }

    // A missing item yields a marker such as "<missing login-error>" instead of an empty string,
    // so a check for an empty error line can't pass just because the line isn't there.
    QString text(const QString& name)
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }

    // Replaces the field's content. The value is sent as single key presses to the focused item,
    // so limits and handlers of the field apply as they do for a player. Characters must be in
    // Latin-1, since toLatin1() turns others into 0. A failed ASSERT leaves only this helper, and
    // the calling test carries on.
    void type(const QString& field, const QString& value)
    {
        settle();
        QQuickItem* found = item(field);
        ASSERT_NE(found, nullptr) << field.toStdString();
        found->forceActiveFocus();
        // Cleared directly, because the key presses would otherwise add to what an earlier call
        // typed. An empty value therefore just empties the field.
        found->setProperty("text", QString());
        for (const QChar c : value) {
            QTest::keyClick(&window, c.toLatin1());
        }
    }

    void click(const QString& name)
    {
        settle();
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        // The event is sent to the window and not to the item, so the item's own middle must be
        // converted to scene coordinates: a 200 by 40 button at (50, 300) is clicked at (150,
        // 320).
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    }

    // The tabs share one object name, so they are told apart by their dataTab property. Reaching
    // the end of the loop means no tab matched, which is recorded as a failure without stopping
    // the test.
    void clickTab(const QString& tab)
    {
        settle();
        for (QQuickItem* t : findAll(window.contentItem(), QStringLiteral("login-tab"))) {
            if (t->property("dataTab").toString() == tab) {
                const QPointF centre = t->mapToScene(QPointF(t->width() / 2, t->height() / 2));
                QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
                return;
            }
        }
        ADD_FAILURE() << "no tab " << tab.toStdString();
    }

    // Two optionals are nested here: the outer one says whether the read has answered, the inner
    // one whether a token was stored. Waiting on the outer one keeps "no answer yet" apart from
    // "no token"; after a timeout the failure is recorded and an empty result returned.
    std::optional<QString> storedToken()
    {
        std::optional<std::optional<QString>> result;
        credentials->readToken().then([&result](const std::optional<QString>& t) { result = t; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    std::shared_ptr<MemoryCredentialStore> credentials;
    Localizer localizer;
    ApiClient api;
    RealtimeChannel realtime;
    SessionState session;
    SurfaceState surface;
    AccountFlow flow;
    QQmlEngine engine;
    QQuickWindow window;
    // Declared last so that it is destroyed first, while the window, engine and flow it was built
    // with still exist.
    std::unique_ptr<QQuickItem> root;
};

class AccountFlowTest : public ::testing::Test
{
protected:
    // QSettings outlives a single test, so a language stored by one would carry into the next.
    // Removing the key lets tests that set no language expect the French texts.
    void SetUp() override { QSettings().remove(QStringLiteral("qv_locale")); }
};

TEST_F(AccountFlowTest, WithoutTokenSignInOpensInTheStoredLanguage)
{
    test::ScriptedHttpPeer peer;
    // Stored before the client is built, so the choice is already there whenever the client reads
    // it.
    QSettings().setValue(QStringLiteral("qv_locale"), QStringLiteral("en"));
    Client client(peer.origin());
    client.start();

    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));
    EXPECT_EQ(client.flow.mode(), QStringLiteral("login"));
    EXPECT_EQ(client.text(QStringLiteral("btn-login")), QStringLiteral("Login"));
    EXPECT_TRUE(client.item(QStringLiteral("form-login")));
    EXPECT_FALSE(client.item(QStringLiteral("form-register")));
    EXPECT_EQ(client.text(QStringLiteral("login-title")), QStringLiteral("Korvane"));
    // With no token in the store, reaching the sign-in screen must cost no request at all.
    EXPECT_TRUE(peer.requests().isEmpty());
    client.snapshot(QStringLiteral("sign_in_en"));
}

// The peer has no scripted answers and serves as a recorder: whatever the forms let through would
// appear in its request list, which must still be empty at the end.
TEST_F(AccountFlowTest, FormsCheckTheirFieldsBeforeSendingAnything)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));

    // Sign-in with an empty field: no request and no message.
    client.type(QStringLiteral("inp-user"), QStringLiteral("  "));
    client.type(QStringLiteral("inp-pass"), QStringLiteral("secret-pass"));
    client.click(QStringLiteral("btn-login"));
    QTest::keyClick(&client.window, Qt::Key_Return);
    // A request that should not happen can't be waited for, so the test allows a short time for
    // one to arrive.
    QTest::qWait(100);
    EXPECT_EQ(client.text(QStringLiteral("login-error")), QString());

    struct Case
    {
        const char* pseudo;
        const char* email;
        const char* pass;
        const char* confirm;
        const char* message;
    };
    // Each row breaks one rule. The first fills every field but with differing passwords; the
    // second has a name of spaces only, which counts as empty; the last has two empty passwords,
    // which match each other and so must be caught by the empty-field check.
    const Case cases[] = {
        {"orion", "o@example.org", "password-1", "password-2", "Les mots de passe ne correspondent pas."},
        {"  ", "o@example.org", "password-1", "password-1", "Remplis tous les champs."},
        {"orion", "", "password-1", "password-1", "Remplis tous les champs."},
        {"orion", "o@example.org", "", "", "Remplis tous les champs."},
    };
    client.clickTab(QStringLiteral("register"));
    ASSERT_TRUE(waitFor([&] { return client.flow.mode() == u"register"; }));
    for (const Case& c : cases) {
        client.type(QStringLiteral("reg-username"), QString::fromUtf8(c.pseudo));
        client.type(QStringLiteral("reg-email"), QString::fromUtf8(c.email));
        client.type(QStringLiteral("reg-pass"), QString::fromUtf8(c.pass));
        client.type(QStringLiteral("reg-pass2"), QString::fromUtf8(c.confirm));
        QTest::keyClick(&client.window, Qt::Key_Return); // Enter in the confirmation submits
        // Read without waiting, so the form has to set its message while it handles the key press.
        EXPECT_EQ(client.text(QStringLiteral("login-error")), QString::fromUtf8(c.message)) << c.pseudo;
    }

    // Switching tabs empties the error line.
    client.clickTab(QStringLiteral("join"));
    ASSERT_TRUE(waitFor([&] { return client.flow.mode() == u"join"; }));
    EXPECT_EQ(client.text(QStringLiteral("login-error")), QString());
    client.type(QStringLiteral("join-email"), QStringLiteral("o@example.org"));
    client.type(QStringLiteral("join-pass"), QStringLiteral("password-1"));
    client.click(QStringLiteral("btn-join"));
    // Only the invitation field was left empty, so this shows that it is required too.
    EXPECT_EQ(client.text(QStringLiteral("login-error")), QStringLiteral("Remplis tous les champs."));

    QTest::qWait(100);
    EXPECT_TRUE(peer.requests().isEmpty()) << peer.requests().join(", ").toStdString();
}

TEST_F(AccountFlowTest, LanguageChangeRedrawsInTheSameModeWithoutTypedValues)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));
    client.clickTab(QStringLiteral("register"));
    client.type(QStringLiteral("reg-username"), QStringLiteral("orion"));
    EXPECT_EQ(client.text(QStringLiteral("reg-username")), QStringLiteral("orion"));

    QQuickItem* selector = client.item(QStringLiteral("sel-locale-login"));
    ASSERT_NE(selector, nullptr);
    QMetaObject::invokeMethod(selector, "activated", Q_ARG(int, 1)); // as a pick of "EN" would
    selector->setProperty("currentIndex", 1);
    client.flow.changeLocale(QStringLiteral("en"));

    ASSERT_TRUE(waitFor([&] { return client.text(QStringLiteral("btn-register")) == u"Créer le compte"; }));
    EXPECT_EQ(client.flow.mode(), QStringLiteral("register"));
    // The value typed before the change is gone, while the mode checked above has survived.
    EXPECT_EQ(client.text(QStringLiteral("reg-username")), QString());
    EXPECT_EQ(client.flow.texts().value(QStringLiteral("password")).toString(), QStringLiteral("Password"));
    EXPECT_EQ(QSettings().value(QStringLiteral("qv_locale")).toString(), QStringLiteral("en"));
    client.snapshot(QStringLiteral("register_en"));
}

TEST_F(AccountFlowTest, RefusedFoundingShowsTheMappedErrorAndFreesTheButton)
{
    test::ScriptedHttpPeer peer;
    peer.script("POST /api/auth/register", 201,
                R"({"accessToken":"t-1","user":{"id":1,"username":"orion","email":"o@example.org"}})");
    // The scripted text is in English, and the screen must show it translated with its amount
    // kept: "need 300" becomes "300 nécessaires".
    peer.script("POST /api/economy/company", 400, R"({"error":"Insufficient credits: need 300"})");
    Client client(peer.origin());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));
    client.clickTab(QStringLiteral("register"));
    client.type(QStringLiteral("reg-username"), QStringLiteral("orion"));
    client.type(QStringLiteral("reg-email"), QStringLiteral("o@example.org"));
    client.type(QStringLiteral("reg-pass"), QStringLiteral("password-1"));
    client.type(QStringLiteral("reg-pass2"), QStringLiteral("password-1"));
    client.click(QStringLiteral("btn-register"));
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"companySetup"; }));
    // Account creation goes straight to the company screen without asking the server.
    EXPECT_EQ(peer.requests(), QList<QByteArray>{"POST /api/auth/register"});

    // A blank name is refused before any request.
    client.type(QStringLiteral("inp-company"), QStringLiteral("   "));
    QTest::keyClick(&client.window, Qt::Key_Return);
    EXPECT_EQ(client.text(QStringLiteral("setup-error")), QStringLiteral("Entre un nom pour ta company."));
    EXPECT_EQ(peer.requests().size(), 1);

    client.type(QStringLiteral("inp-company"), QStringLiteral("Orion Industries"));
    client.click(QStringLiteral("btn-create-company"));
    // The line still holds the blank-name message from the previous step. Waiting first for that
    // to go, then for text starting with "Error", allows for an empty line while the request is
    // under way.
    ASSERT_TRUE(waitFor([&] { return !client.text(QStringLiteral("setup-error")).startsWith(u"Entre"); }));
    ASSERT_TRUE(waitFor([&] { return client.text(QStringLiteral("setup-error")).startsWith(u"Error"); }));
    EXPECT_EQ(client.text(QStringLiteral("setup-error")),
              QString::fromUtf8("Error: Crédits insuffisants (300 nécessaires)"));
    // The player must be able to try again at once, so the button is usable and the typed name is
    // kept.
    EXPECT_TRUE(client.item(QStringLiteral("btn-create-company"))->isEnabled());
    EXPECT_EQ(client.text(QStringLiteral("inp-company")), QStringLiteral("Orion Industries"));
    client.snapshot(QStringLiteral("company_setup_error_fr"));
}

TEST_F(AccountFlowTest, CompanyFieldTakesAtMostSixtyCharacters)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    // Opens the company screen directly, skipping start() and sign-in; the peer only supplies an
    // origin. Of the 70 characters typed, the field must keep 60.
    client.flow.showCompanySetup();
    ASSERT_TRUE(waitFor([&] { return client.item(QStringLiteral("inp-company")) != nullptr; }));
    client.type(QStringLiteral("inp-company"), QString(70, u'x'));
    EXPECT_EQ(client.text(QStringLiteral("inp-company")).size(), 60);
}

// GoogleTest creates a new fixture object per test, so each test has its own server process and
// accounts made in one don't appear in another.
class AccountFlowServerTest : public AccountFlowTest
{
protected:
    void SetUp() override
    {
        AccountFlowTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that didn't start.
        ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    }

    test::ServerProcess server;
};

TEST_F(AccountFlowServerTest, RegisterFoundSignOutAndSignInAsAnotherPlayer)
{
    Client client(server.origin());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));

    // A second player to switch to later, made straight through the REST client.
    {
        // This client has its own credential store, so registering here leaves the client under
        // test signed out.
        Client other(server.origin());
        bool done = false;
        // The company is created only after registration has succeeded. unwrap() flattens the
        // nested future, so `done` waits for the company reply itself. If either call fails, the
        // last step is skipped and the wait below times out.
        other.api
            .registerAccount(QStringLiteral("vega"), QStringLiteral("vega@example.org"),
                             QStringLiteral("password-2"))
            .then([&](const QJsonValue&) { return other.api.createCompany(QStringLiteral("Vega Mining")); })
            .unwrap()
            .then([&](const QJsonValue&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    client.snapshot(QStringLiteral("sign_in_fr"));
    client.clickTab(QStringLiteral("register"));
    client.type(QStringLiteral("reg-username"), QStringLiteral("orion"));
    client.type(QStringLiteral("reg-email"), QStringLiteral("orion@example.org"));
    client.type(QStringLiteral("reg-pass"), QStringLiteral("password-1"));
    client.type(QStringLiteral("reg-pass2"), QStringLiteral("password-1"));
    client.click(QStringLiteral("btn-register"));
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"companySetup"; }));

    client.type(QStringLiteral("inp-company"), QStringLiteral("Orion Industries"));
    QTest::keyClick(&client.window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"game"; }));
    for (const char* id : {"main-layout", "content-area", "tab-map"}) {
        EXPECT_TRUE(client.item(QLatin1String(id))) << id;
    }
    // The game screen can open before the economy state has arrived, so the state needs its own
    // wait before it is dereferenced.
    ASSERT_TRUE(waitFor([&] { return client.session.ecoState.has_value(); }));
    EXPECT_EQ(client.session.ecoState->company->name, QStringLiteral("Orion Industries"));
    ASSERT_TRUE(waitFor([&] { return client.realtime.isConnected(); }));

    // The checks that follow don't wait for the screen, session or connection to change, so
    // signOut() must have reset them by the time it returns.
    client.flow.signOut();
    EXPECT_EQ(client.flow.screen(), QStringLiteral("signIn"));
    EXPECT_FALSE(client.session.ecoState.has_value());
    EXPECT_FALSE(client.realtime.isConnected());
    EXPECT_FALSE(client.flow.hasSurfaceSubscription());
    EXPECT_FALSE(client.storedToken().has_value());

    client.type(QStringLiteral("inp-user"), QStringLiteral("vega@example.org"));
    client.type(QStringLiteral("inp-pass"), QStringLiteral("password-2"));
    QTest::keyClick(&client.window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"game"; }));
    ASSERT_TRUE(waitFor([&] { return client.session.ecoState.has_value(); }));
    // The second player's company name shows that nothing of the first player's session was
    // carried over in the same client.
    EXPECT_EQ(client.session.ecoState->company->name, QStringLiteral("Vega Mining"));
    EXPECT_TRUE(client.flow.hasSurfaceSubscription());
    ASSERT_TRUE(waitFor([&] { return client.realtime.isConnected(); }));
}

// A refused token does not send the player back to sign-in: the game opens without economy data,
// and the token stays until an explicit sign-out.
TEST_F(AccountFlowServerTest, RefusedStoredTokenLeadsToTheGameAndSignOutForgetsIt)
{
    auto store = std::make_shared<MemoryCredentialStore>();
    store->writeToken(QStringLiteral("0000000000000000000000000000000000000000000000000000000000000000"));
    Client client(server.origin(), store);
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"game"; }));
    QTest::qWait(300);
    EXPECT_FALSE(client.session.ecoState.has_value()); // its requests fail quietly

    // Signs out through the callback given to the HUD, the route a player in the game takes,
    // instead of calling signOut() directly.
    client.flow.hudCallbacks().onLogout();
    EXPECT_EQ(client.flow.screen(), QStringLiteral("signIn"));
    EXPECT_FALSE(client.storedToken().has_value());
}

// Joining signs the player in first and then uses the invitation, so a failure of the second step
// leaves a valid token behind. The account is registered without a company, which decides the
// screen at the next start.
TEST_F(AccountFlowServerTest, RefusedInvitationKeepsThePlayerSignedIn)
{
    // Shared by the two later clients but not by the setup client, so the token found after the
    // restart can only come from the join attempt.
    auto store = std::make_shared<MemoryCredentialStore>();
    {
        Client setup(server.origin());
        bool done = false;
        setup.api
            .registerAccount(QStringLiteral("lyra"), QStringLiteral("lyra@example.org"),
                             QStringLiteral("password-3"))
            .then([&](const QJsonValue&) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    {
        Client client(server.origin(), store);
        client.start();
        ASSERT_TRUE(waitFor([&] { return client.flow.screen() == u"signIn"; }));
        client.clickTab(QStringLiteral("join"));
        client.type(QStringLiteral("join-email"), QStringLiteral("lyra@example.org"));
        client.type(QStringLiteral("join-pass"), QStringLiteral("password-3"));
        client.type(QStringLiteral("join-token"), QStringLiteral("zzzz9999"));
        QTest::keyClick(&client.window, Qt::Key_Return); // Enter does nothing in this form
        QTest::qWait(200);
        EXPECT_EQ(client.text(QStringLiteral("login-error")), QString());
        client.click(QStringLiteral("btn-join"));
        ASSERT_TRUE(waitFor([&] { return !client.text(QStringLiteral("login-error")).isEmpty(); }));
        EXPECT_EQ(client.text(QStringLiteral("login-error")), QStringLiteral("Error: Ressource introuvable"));
        EXPECT_EQ(client.flow.screen(), QStringLiteral("signIn"));
        EXPECT_TRUE(client.storedToken().has_value());
        client.snapshot(QStringLiteral("join_error_fr"));
    }

    // The next start goes past the sign-in screen.
    Client restarted(server.origin(), store);
    restarted.start();
    // Waits for any screen after "starting" instead of the expected one, so a wrong turn fails at
    // once and the next check names the screen reached.
    ASSERT_TRUE(waitFor([&] { return restarted.flow.screen() != u"starting"; }));
    EXPECT_EQ(restarted.flow.screen(), QStringLiteral("companySetup"));
}

} // namespace
