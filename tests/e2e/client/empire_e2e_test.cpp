// The empire panel of the whole client against the real server: the chief
// makes and copies an invitation code, an ally joins with it, and the chief's
// panel follows the ally's presence and whereabouts over the realtime channel.

#include "e2e_client.h"
#include "realtime_channel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

using namespace velmora;
using namespace velmora::test;

namespace {

// The member list as shown: "● name | activity | BADGE" per row (○ for a
// grey dot), or its placeholder text.
QStringList memberLook(TestClient& c)
{
    QQuickItem* list = c.item(QStringLiteral("empire-member-list"));
    if (!list) {
        return {};
    }
    if (!textOf(list).isEmpty()) {
        return {textOf(list)};
    }
    QStringList looks;
    for (QQuickItem* row : findAll(list, QStringLiteral("em-row"))) {
        const QColor dot = findItem(row, QStringLiteral("em-dot"))->property("color").value<QColor>();
        QString look = (dot == QColor("#4ade80") ? QStringLiteral("● ") : QStringLiteral("○ ")) +
                       textOf(findItem(row, QStringLiteral("em-name")));
        if (QQuickItem* activity = findItem(row, QStringLiteral("em-activity")); activity->isVisible()) {
            look += QStringLiteral(" | ") + textOf(activity);
        }
        looks << look + QStringLiteral(" | ") + textOf(findItem(row, QStringLiteral("em-role")));
    }
    return looks;
}

// Waits until the list shows `expected`; fails with what it shows instead.
void expectMembers(TestClient& c, const QStringList& expected)
{
    const bool shown = QTest::qWaitFor([&] { return memberLook(c) == expected; }, networkWaitMs);
    EXPECT_TRUE(shown) << memberLook(c).join(QStringLiteral(" / ")).toStdString();
}

QQuickItem* empireDockButton(TestClient& c)
{
    return itemWith(c.window.contentItem(), QStringLiteral("dock-btn"), "dataAction",
                    QStringLiteral("empire"));
}

TEST(EmpireE2e, InviteAnAllyAndFollowTheirPresenceAndWhereabouts)
{
    ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Account chief(server.apiBase());
    ASSERT_TRUE(chief.found(QStringLiteral("orion"), QStringLiteral("Orion Industries")));
    TestClient c(server, chief);
    ASSERT_NO_FATAL_FAILURE(c.startAndWaitForMap());

    // EMPIRE opens with the chief alone, on line.
    ASSERT_NO_FATAL_FAILURE(clickItem(c, empireDockButton(c), "the EMPIRE dock button"));
    expectMembers(c, {QStringLiteral("● orion | CHEF")});

    // A code, copied to the clipboard.
    ASSERT_NO_FATAL_FAILURE(clickItem(c, c.item(QStringLiteral("empire-invite-btn")), "Générer un lien"));
    QQuickItem* token = c.item(QStringLiteral("empire-invite-token"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return token->isVisible() && !textOf(token).isEmpty(); }, networkWaitMs))
        << textOf(c.item(QStringLiteral("empire-invite-err"))).toStdString();
    ASSERT_NO_FATAL_FAILURE(clickItem(c, c.item(QStringLiteral("empire-copy-btn")), "Copier"));
    EXPECT_TRUE(c.item(QStringLiteral("empire-copy-ok"))->isVisible());
    const QString code = QGuiApplication::clipboard()->text();
    EXPECT_EQ(code, textOf(token));

    // The ally joins with the clipboard's code and comes on line.
    Account ally(server.apiBase());
    ASSERT_TRUE(ally.registerAs(QStringLiteral("vega")));
    ASSERT_TRUE(await(ally.api.joinEmpire(code), "join").has_value());
    RealtimeChannel allyChannel(server.origin());
    allyChannel.connectRealtime(*ally.api.token());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allyChannel.isConnected(); }, networkWaitMs));

    // Opened again, the panel lists both, on line.
    ASSERT_NO_FATAL_FAILURE(clickItem(c, empireDockButton(c), "the EMPIRE dock button"));
    ASSERT_NO_FATAL_FAILURE(clickItem(c, empireDockButton(c), "the EMPIRE dock button"));
    expectMembers(c, {QStringLiteral("● orion | CHEF"), QStringLiteral("● vega | MEMBRE")});

    // The ally lands on a planet, goes back to orbit, then signs off.
    allyChannel.sendPlayerActivity(QJsonObject{{QStringLiteral("activity"), QStringLiteral("surface")},
                                               {QStringLiteral("planetId"), 3},
                                               {QStringLiteral("planetName"), QStringLiteral("Kepler")}});
    expectMembers(c, {QStringLiteral("● orion | CHEF"), QStringLiteral("● vega | Sur Kepler | MEMBRE")});
    allyChannel.sendPlayerActivity(QJsonObject{{QStringLiteral("activity"), QStringLiteral("system")}});
    expectMembers(c, {QStringLiteral("● orion | CHEF"), QStringLiteral("● vega | En orbite | MEMBRE")});
    allyChannel.disconnectRealtime();
    expectMembers(c, {QStringLiteral("● orion | CHEF"), QStringLiteral("○ vega | En orbite | MEMBRE")});

    // Closed, the panel no longer listens: reopened, the activity is forgotten.
    ASSERT_NO_FATAL_FAILURE(clickItem(c, empireDockButton(c), "the EMPIRE dock button"));
    ASSERT_NO_FATAL_FAILURE(clickItem(c, empireDockButton(c), "the EMPIRE dock button"));
    expectMembers(c, {QStringLiteral("● orion | CHEF"), QStringLiteral("○ vega | MEMBRE")});
}

} // namespace
