// Pure rules: the production chain, the generated star system, the settings and the client
// address behind a load balancer.

#include "client_address.h"
#include "db_address.h"
#include "game_rules.h"
#include "settings.h"
#include "world_gen.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

rules::Module mod(const char* type, qint64 x, qint64 z = 0, qint64 level = 1)
{
    return rules::Module{QString::fromLatin1(type), x, z, level, {}};
}

rules::Module conveyor(qint64 fx, qint64 fz, const char* target)
{
    return rules::Module{QStringLiteral("conveyor"), fx + 50, fz + 50, 1, QString::fromLatin1(target)};
}

TEST(ProductionRule, MatchesTheClientsChainCheckAndEstimate)
{
    const QList<rules::Module> fourTypes = {mod("extractor", 0), mod("foundry", 1), mod("constructor", 2),
                                            mod("landing_pad", 3)};
    QList<rules::Module> elevenExtractors = fourTypes;
    elevenExtractors[0].level = 2; // levels 2 + 1 × 10 = 12 over eleven extractors
    for (int i = 0; i < 10; ++i) {
        elevenExtractors.append(mod("extractor", 10 + i));
    }
    elevenExtractors += {conveyor(0, 0, "1,0"), conveyor(2, 0, "3,0")};

    const struct
    {
        const char* name;
        QList<rules::Module> modules;
        bool active;
        qint64 plates;
        qint64 ore;
    } cases[] = {
        {"empty", {}, false, 0, 0},
        {"four types, no conveyor", fourTypes, false, 0, 1},
        {"one conveyor wires two types", fourTypes + QList{conveyor(0, 0, "1,0")}, false, 0, 1},
        {"complete with one level-1 extractor",
         fourTypes + QList{conveyor(0, 0, "1,0"), conveyor(2, 0, "3,0")}, true, 2, 0},
        {"eleven extractors with levels summing to 12", elevenExtractors, true, 29, 0},
        {"malformed direction wires nothing",
         fourTypes + QList{conveyor(0, 0, "1, 0"), conveyor(2, 0, "3,0")}, false, 0, 1},
        {"a direction with a trailing newline wires nothing, not even its source",
         fourTypes + QList{conveyor(0, 0, "1,0\n"), conveyor(1, 0, "2,0"), conveyor(3, 0, "2,0")}, false, 0,
         1},
        {"a conveyor ending on an empty cell still wires its source",
         fourTypes + QList{conveyor(0, 0, "9,9"), conveyor(1, 0, "8,8"), conveyor(2, 0, "3,0")}, true, 2, 0},
        {"unknown module types are ignored",
         fourTypes + QList{mod("reactor", 5), conveyor(0, 0, "1,0"), conveyor(2, 0, "3,0")}, true, 2, 0},
        {"extractors alone give ore",
         {mod("extractor", 0), mod("extractor", 1), mod("extractor", 2)},
         false,
         0,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const rules::Output out = rules::production(c.modules);
        EXPECT_EQ(out.active, c.active);
        EXPECT_EQ(out.metalPlate, c.plates);
        EXPECT_EQ(out.metalOre, c.ore);
    }
}

TEST(StarSystem, EverySeedGivesAPlayableVariedSystem)
{
    worldgen::Mulberry32 first(1);
    EXPECT_DOUBLE_EQ(first.next(), 0.6270739405881613);

    for (const quint32 seed : {1u, 7u, 42u, 20261215u, 987654321u, 4294967295u}) {
        SCOPED_TRACE(seed);
        const worldgen::System system = worldgen::generate(seed);
        EXPECT_EQ(worldgen::generate(seed).starColor, system.starColor);
        EXPECT_TRUE(QRegularExpression("^#[0-9A-F]{6}$").match(system.starColor).hasMatch());
        ASSERT_EQ(system.rings.size(), 5);
        QSet<QString> biomes, sizes;
        QSet<QChar> initials;
        QSet<int> ids;
        int planets = 0;
        for (const worldgen::Ring& ring : system.rings) {
            EXPECT_GE(ring.radius, 90.0);
            EXPECT_LE(ring.radius, 420.0);
            EXPECT_GE(ring.planets.size(), 2);
            EXPECT_LE(ring.planets.size(), 4);
            for (const worldgen::Planet& p : ring.planets) {
                ++planets;
                biomes.insert(p.biome);
                sizes.insert(p.size);
                initials.insert(p.name.at(0));
                ids.insert(p.id);
                EXPECT_GE(p.resources.size(), 1);
                EXPECT_LE(p.resources.size(), 3);
                bool ore = false;
                for (const auto& [type, richness] : p.resources) {
                    ore = ore || type == "metal_ore";
                    EXPECT_GE(richness, 0.05);
                    EXPECT_LE(richness, 0.95);
                }
                EXPECT_EQ(ore, p.biome != "gas") << p.name.toStdString();
            }
        }
        EXPECT_EQ(biomes, QSet<QString>(worldgen::biomes().begin(), worldgen::biomes().end()));
        EXPECT_EQ(sizes, QSet<QString>(worldgen::sizes().begin(), worldgen::sizes().end()));
        EXPECT_EQ(initials.size(), planets);
        EXPECT_EQ(ids.size(), planets);
    }
}

TEST(Settings, CommandLineWinsOverEnvironmentAndBadValuesAreRefused)
{
    const QHash<QString, QString> env = {
        {"VELMORA_SERVER_PORT", "9000"}, {"VELMORA_ADMINS", "root, ops"}, {"XDG_DATA_HOME", "/data"}};
    const struct
    {
        QStringList args;
        bool ok;
        quint16 port;
        QStringList admins;
    } cases[] = {
        {{"velmora-server"}, true, 9000, {"root", "ops"}},
        {{"velmora-server", "--port", "9100"}, true, 9100, {"root", "ops"}},
        {{"velmora-server", "--port=0", "--admins", "alice"}, true, 0, {"alice"}},
        {{"velmora-server", "--port", "70000"}, false, 0, {}},
        {{"velmora-server", "--tick-ms", "soon"}, false, 0, {}},
        {{"velmora-server", "--unknown"}, false, 0, {}},
        {{"velmora-server", "--db"}, false, 0, {}},
        {{"velmora-server", "--create-account", "root", "r@example.org"}, true, 9000, {"root", "ops"}},
        {{"velmora-server", "--create-account", "root"}, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const SettingsResult r = parseSettings(c.args, env);
        ASSERT_EQ(r.settings.has_value(), c.ok) << r.message.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.settings->port, c.port);
            EXPECT_EQ(r.settings->admins, c.admins);
            EXPECT_EQ(r.settings->dbPath, "/data/velmora-server/world.sqlite");
            EXPECT_EQ(r.settings->host, "127.0.0.1");
        }
    }
    const SettingsResult account =
        parseSettings({"velmora-server", "--create-account", "root", "r@example.org", "--port", "1"}, env);
    ASSERT_TRUE(account.settings);
    EXPECT_EQ(account.settings->createAccountName, "root");
    EXPECT_EQ(account.settings->createAccountEmail, "r@example.org");
    EXPECT_EQ(account.settings->port, 1);
    EXPECT_EQ(parseSettings({"velmora-server"}, {{"HOME", "/home/u"}}).settings->dbPath,
              "/home/u/.local/share/velmora-server/world.sqlite");
}

TEST(DbAddressTest, SqlitePathsAndPostgresAddressesAreReadAndPasswordsMasked)
{
    const struct
    {
        const char* text;
        bool ok;
        bool postgres;
        const char* host;
        int port;
        const char* user;
        const char* password;
        const char* database;
    } cases[] = {
        {"/data/world.sqlite", true, false, "", -1, "", "", ""},
        {":memory:", true, false, "", -1, "", "", ""},
        {"postgresql://game:s3cret@db.example.org:5433/velmora", true, true, "db.example.org", 5433, "game",
         "s3cret", "velmora"},
        {"postgres://game@db.example.org/velmora?sslmode=require", true, true, "db.example.org", -1, "game",
         "", "velmora"},
        {"postgresql:///velmora?host=/run/postgresql", true, true, "/run/postgresql", -1, "", "", "velmora"},
        {"postgresql:///velmora?host=/run/pg&user=game&password=a%26b", true, true, "/run/pg", -1, "game",
         "a&b", "velmora"},
        {"postgresql://game:p%40ss%2Fw@10.0.0.5/velmora", true, true, "10.0.0.5", -1, "game", "p@ss/w",
         "velmora"},
        {"postgresql://db.example.org/", false, true, "", -1, "", "", ""},
        {"postgresql://db.example.org/velmora?options=-c%20x", false, true, "", -1, "", "", ""},
        {"postgresql:///velmora?host=/tmp/a%20b", false, true, "", -1, "", "", ""},
        {"postgresql://db.example.org/velmora?user=x%27y", false, true, "", -1, "", "", ""},
        {"postgresql://db.example.org:0/velmora", false, true, "", -1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QString reason;
        const auto address = DbAddress::parse(QString::fromUtf8(c.text), &reason);
        ASSERT_EQ(address.has_value(), c.ok) << reason.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(reason.isEmpty());
            continue;
        }
        EXPECT_EQ(address->postgres, c.postgres);
        if (!c.postgres) {
            EXPECT_EQ(address->path, c.text);
            continue;
        }
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->user, c.user);
        EXPECT_EQ(address->password, c.password);
        EXPECT_EQ(address->database, c.database);
        // What goes to logs never holds the password; the full form reads back the same.
        if (*c.password) {
            EXPECT_FALSE(address->redacted().contains(c.password)) << address->redacted().toStdString();
            EXPECT_TRUE(address->redacted().contains("***"));
        }
        const auto again = DbAddress::parse(address->toString(), &reason);
        ASSERT_TRUE(again) << address->toString().toStdString();
        EXPECT_EQ(again->host, address->host);
        EXPECT_EQ(again->password, address->password);
        EXPECT_EQ(again->database, address->database);
    }
}

TEST(Settings, HelpVersionAndMalformedCommandLinesEachGetTheirAnswer)
{
    const QHash<QString, QString> env = {{"XDG_DATA_HOME", "/data"}, {"VELMORA_SERVER_SEED", "7"}};
    enum Outcome { Settings, Help, Error };
    const struct
    {
        QStringList args;
        Outcome outcome;
        QString messageHas; // a part of the message (help, version or error text)
    } cases[] = {
        {{"velmora-server", "--help"}, Help, "--create-account <NAME EMAIL>"},
        {{"velmora-server", "-h", "--port", "1"}, Help, "VELMORA_SERVER_FAST_PASSWORD_HASHING"},
        {{"velmora-server", "--help-all"}, Help, "--ping-timeout-ms <N>"},
        {{"velmora-server", "--help"}, Help, "--trusted-proxies <ADDR,SUBNET>"},
        {{"velmora-server", "--version"}, Help, "velmora-server " VELMORA_VERSION_TEXT},
        {{"velmora-server", "-v"}, Help, "velmora-server " VELMORA_VERSION_TEXT},
        {{"velmora-server", "--bogus"}, Error, "Usage: velmora-server [options]"},
        {{"velmora-server", "--port", "1", "-x"}, Error, "Unknown option 'x'"},
        {{"velmora-server", "stray"}, Error, "unexpected argument: stray"},
        {{"velmora-server", "--", "--port"}, Error, "unexpected argument: --port"},
        {{"velmora-server", "--port"}, Error, "Missing value after '--port'"},
        {{"velmora-server", "--fast-password-hashing=yes"}, Error, "Usage: velmora-server"},
        {{"velmora-server", "--create-account"}, Error, "needs NAME and EMAIL"},
        {{"velmora-server", "--seed", "-1"}, Error, "invalid value for --seed"},
        {{"velmora-server", "--port", "1", "--port", "2"}, Settings, {}},
        {{"velmora-server", "--create-account=root root@example.org"}, Settings, {}},
        {{"velmora-server", "--fast-password-hashing", "--create-account", "root", "root@example.org"},
         Settings,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const SettingsResult r = parseSettings(c.args, env);
        EXPECT_EQ(r.settings.has_value(), c.outcome == Settings) << r.message.toStdString();
        EXPECT_EQ(r.helpRequested, c.outcome == Help);
        EXPECT_TRUE(r.message.contains(c.messageHas)) << r.message.toStdString();
    }

    // Values that the table above only parses: the last of a repeated option wins, the flag needs no
    // value, the two words of --create-account land in their fields, and the environment still counts.
    const SettingsResult repeated = parseSettings({"velmora-server", "--port", "1", "--port", "2"}, env);
    ASSERT_TRUE(repeated.settings);
    EXPECT_EQ(repeated.settings->port, 2);
    EXPECT_EQ(repeated.settings->seed, 7u);
    EXPECT_FALSE(repeated.settings->fastPasswordHashing);
    const SettingsResult account = parseSettings(
        {"velmora-server", "--fast-password-hashing", "--create-account", "root", "root@example.org"}, env);
    ASSERT_TRUE(account.settings);
    EXPECT_TRUE(account.settings->fastPasswordHashing);
    EXPECT_EQ(account.settings->createAccountName, "root");
    EXPECT_EQ(account.settings->createAccountEmail, "root@example.org");
}

TEST(TrustedProxiesTest, TheClientAddressIsTakenFromTheHeaderOnlyWhenATrustedProxySendsIt)
{
    const struct
    {
        const char* proxies;            // --trusted-proxies
        const char* peer;               // connecting address
        QList<QByteArray> forwardedFor; // X-Forwarded-For values as they arrived
        const char* client;             // address the request counts under
    } cases[] = {
        // Nobody trusted (the default), or a peer that is not a proxy: the header is ignored.
        {"", "127.0.0.1", {"203.0.113.5"}, "127.0.0.1"},
        {"127.0.0.1", "198.51.100.7", {"203.0.113.5"}, "198.51.100.7"},
        {"10.0.0.0/8", "11.0.0.1", {"203.0.113.5"}, "11.0.0.1"},
        // A trusted peer names the client; without a header the peer is the client.
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
        {"127.0.0.1", "127.0.0.1", {}, "127.0.0.1"},
        {" 10.0.0.0/8 , ::1 ", "10.9.8.7", {" 203.0.113.5 "}, "203.0.113.5"},
        // A client's forged entry sits left of what the proxy appended: in the same header, or in
        // a header line of its own before the proxy's.
        {"127.0.0.1", "127.0.0.1", {"192.0.2.1, 203.0.113.5"}, "203.0.113.5"},
        {"127.0.0.1", "127.0.0.1", {"192.0.2.1", "203.0.113.5"}, "203.0.113.5"},
        // Chains: trusted hops are passed over, the first untrusted one from the right is the client.
        {"127.0.0.1,10.0.0.0/8", "127.0.0.1", {"192.0.2.1, 203.0.113.5, 10.1.2.3"}, "203.0.113.5"},
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5, 198.51.100.9"}, "198.51.100.9"},
        {"127.0.0.1,10.0.0.0/8", "127.0.0.1", {"10.0.0.2, 10.0.0.3"}, "10.0.0.2"},
        // Ports after the address.
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5:5555"}, "203.0.113.5"},
        {"127.0.0.1", "127.0.0.1", {"[2001:db8::7]:4711"}, "2001:db8::7"},
        // IPv6 proxies and clients; an IPv4 peer on a dual-stack socket matches its IPv4 entry.
        {"::1", "::1", {"2001:db8::7"}, "2001:db8::7"},
        {"fd00::/8", "fd12::1", {"[2001:db8::7]"}, "2001:db8::7"},
        {"fd00::/8", "fd12::1", {"::ffff:203.0.113.5"}, "203.0.113.5"},
        {"127.0.0.1", "::ffff:127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
        {"::ffff:10.0.0.0/104", "10.2.2.2", {"203.0.113.5"}, "203.0.113.5"},
        // Anything unreadable between the right end and the client gives the peer.
        {"127.0.0.1", "127.0.0.1", {"unknown"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {""}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5,"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5, garbage"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"300.1.1.1"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"client.example.org"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5:0"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"203.0.113.5:99999"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"[2001:db8::7"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"[203.0.113.5]"}, "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1", {"2001:db8::7]:80"}, "127.0.0.1"},
        // ...but left of the client it is never read.
        {"127.0.0.1", "127.0.0.1", {"garbage, 203.0.113.5"}, "203.0.113.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.proxies) + " / " + c.peer + " / " +
                     QByteArrayList(c.forwardedFor).join(" | ").toStdString());
        const auto proxies = TrustedProxies::parse(QString::fromLatin1(c.proxies));
        ASSERT_TRUE(proxies);
        EXPECT_EQ(proxies->clientAddress(QHostAddress(QString::fromLatin1(c.peer)), c.forwardedFor),
                  QHostAddress(QString::fromLatin1(c.client)))
            << proxies->clientAddress(QHostAddress(QString::fromLatin1(c.peer)), c.forwardedFor)
                   .toString()
                   .toStdString();
    }

    // Lists that are not addresses or subnets are refused, on the command line and in the environment.
    for (const char* bad : {"localhost", "10.0.0.0/33", "10.0.0.1/x", "127.0.0.1;10.0.0.1", "::1/129"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TrustedProxies::parse(QString::fromLatin1(bad)));
        const SettingsResult r =
            parseSettings({"velmora-server", "--trusted-proxies", QString::fromLatin1(bad)}, {});
        EXPECT_FALSE(r.settings);
        EXPECT_TRUE(r.message.contains("invalid value for --trusted-proxies")) << r.message.toStdString();
    }
    EXPECT_TRUE(parseSettings({"velmora-server"}, {}).settings->trustedProxies.isEmpty());
    const SettingsResult fromEnvironment =
        parseSettings({"velmora-server"}, {{"VELMORA_SERVER_TRUSTED_PROXIES", "10.0.0.0/8,"}});
    ASSERT_TRUE(fromEnvironment.settings);
    EXPECT_TRUE(fromEnvironment.settings->trustedProxies.contains(QHostAddress("10.200.0.1")));
    EXPECT_FALSE(fromEnvironment.settings->trustedProxies.contains(QHostAddress("127.0.0.1")));
    EXPECT_FALSE(
        parseSettings({"velmora-server"}, {{"VELMORA_SERVER_TRUSTED_PROXIES", "nonsense"}}).settings);
}

} // namespace
