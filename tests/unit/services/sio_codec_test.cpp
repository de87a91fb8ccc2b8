/*
 * Checks, mostly table by table, that the text codec for Socket.IO and Engine.IO frames accepts,
 * refuses and writes the right things, and that reconnect delays and the heartbeat deadline are
 * counted correctly. No socket, event loop or real clock is involved: the decoders return a
 * variant holding either a packet or a DecodeError, and Backoff and HeartbeatDeadline receive
 * their random source and clock as functions. Accepted Socket.IO packets also go through the
 * encoder and back, which holds both directions to one format. The tests are independent of one
 * another and can run in any order.
 */
#include "socketio/backoff.h"
#include "socketio/codec.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace velmora::sio;

namespace {

// Text that is not a JSON array becomes an object, and unparsable text an empty one, so a typo in
// an expected value shows up as {} in the comparison.
QJsonValue json(const char* text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// An undefined value, unlike JSON null, stands for a packet without any payload.
const QJsonValue none(QJsonValue::Undefined);

struct DecodeCase
{
    const char* text;
    SioPacket expected;
};

} // namespace

TEST(SioCodec, DecodesValidPackets)
{
    // Fields are type, namespace, ack id, payload and attachment count. "312[...]" reads as type 3
    // with id 12, and "51-[...]" as type 5 with one attachment. An id of 0, as in "30[]", must
    // stay distinct from no id.
    const DecodeCase cases[] = {
        {"0", {SioType::Connect, "/", std::nullopt, none, 0}},
        {R"(0{"sid":"tG7y"})", {SioType::Connect, "/", std::nullopt, json(R"({"sid":"tG7y"})"), 0}},
        {"1", {SioType::Disconnect, "/", std::nullopt, none, 0}},
        {R"(2["surface_update",{"planetId":7}])",
         {SioType::Event, "/", std::nullopt, json(R"(["surface_update",{"planetId":7}])"), 0}},
        {R"(20["request_state"])", {SioType::Event, "/", 0, json(R"(["request_state"])"), 0}},
        {R"(312[{"members":[]}])", {SioType::Ack, "/", 12, json(R"([{"members":[]}])"), 0}},
        {"30[]", {SioType::Ack, "/", 0, json("[]"), 0}},
        {R"(4{"message":"Not authorized"})",
         {SioType::ConnectError, "/", std::nullopt, json(R"({"message":"Not authorized"})"), 0}},
        {R"(2/admin,["x"])", {SioType::Event, "/admin", std::nullopt, json(R"(["x"])"), 0}},
        {R"(2/admin,5["x"])", {SioType::Event, "/admin", 5, json(R"(["x"])"), 0}},
        {"1/admin,", {SioType::Disconnect, "/admin", std::nullopt, none, 0}},
        {R"(51-["bin",{"_placeholder":true,"num":0}])",
         {SioType::BinaryEvent, "/", std::nullopt, json(R"(["bin",{"_placeholder":true,"num":0}])"), 1}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeSio(QString::fromUtf8(c.text));
        ASSERT_TRUE(std::holds_alternative<SioPacket>(decoded))
            << std::get<DecodeError>(decoded).reason.toStdString();
        const SioPacket& packet = std::get<SioPacket>(decoded);
        EXPECT_EQ(packet.type, c.expected.type);
        EXPECT_EQ(packet.nsp, c.expected.nsp);
        EXPECT_EQ(packet.ackId, c.expected.ackId);
        EXPECT_EQ(packet.data, c.expected.data);
        EXPECT_EQ(packet.attachments, c.expected.attachments);
        // Whatever we accept must come back unchanged through the encoder.
        const auto again = decodeSio(encodeSio(packet));
        ASSERT_TRUE(std::holds_alternative<SioPacket>(again));
        EXPECT_EQ(std::get<SioPacket>(again), packet);
    }
}

TEST(SioCodec, RejectsMalformedPackets)
{
    // The long ack id has 16 digits and would still fit a 64-bit integer, so the decoder needs a
    // tighter bound than integer overflow.
    const char* cases[] = {
        "",                // empty
        "7",               // unknown type
        "x[]",             // not a type digit
        "2",               // event without payload
        "2[]",             // event without a name
        "2[1]",            // name not a string
        R"(2["connect"])", // reserved names
        R"(2["disconnect",1])",
        R"(2["newListener"])",
        R"(2{"a":1})",               // event payload not an array
        "1{}",                       // disconnect carries nothing
        "3[]",                       // ack without id
        "35{}",                      // ack payload not an array
        "4",                         // connect error without payload
        "4[]",                       // connect error payload not an object
        "0[]",                       // connect payload not an object
        R"(0"abc")",                 // nor a text
        R"(2["x")",                  // truncated JSON
        R"(2["x"]garbage)",          // trailing garbage
        R"(21234567890123456["x"])", // ack id longer than any peer can count
        R"(5-["x"])",                // binary without attachment count
        R"(51["x"])",                // binary count without dash
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeSio(QString::fromUtf8(text))));
    }
}

TEST(SioCodec, EncodesPackets)
{
    // The default namespace "/" is left out of the text, while another one is written and closed
    // with a comma before the payload.
    const struct
    {
        SioPacket packet;
        const char* expected;
    } cases[] = {
        {{SioType::Connect, "/", std::nullopt, none, 0}, "0"},
        {{SioType::Connect, "/", std::nullopt, json(R"({"token":"abc"})"), 0}, R"(0{"token":"abc"})"},
        {{SioType::Disconnect, "/", std::nullopt, none, 0}, "1"},
        {{SioType::Event, "/", 0, json(R"(["request_state"])"), 0}, R"(20["request_state"])"},
        {{SioType::Event, "/admin", std::nullopt, json(R"(["x"])"), 0}, R"(2/admin,["x"])"},
        {{SioType::Ack, "/", 1, json("[]"), 0}, "31[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeSio(c.packet), QString::fromUtf8(c.expected));
    }
    // The frame puts the Engine.IO message digit 4 before the packet text "0".
    EXPECT_EQ(encodeMessageFrame({SioType::Connect, "/", std::nullopt, none, 0}), "40");
}

TEST(EioCodec, DecodesAndRejectsFrames)
{
    const struct
    {
        const char* frame;
        // Empty for frames that must be refused; their data column is not looked at.
        std::optional<EioType> type;
        const char* data;
    } cases[] = {
        {"2", EioType::Ping, ""},  {"3", EioType::Pong, ""},
        {"1", EioType::Close, ""}, {R"(42["a"])", EioType::Message, R"(2["a"])"},
        {"6", EioType::Noop, ""},  {"", std::nullopt, ""},
        {"9", std::nullopt, ""},   {"b4AAAA", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto decoded = decodeEio(QString::fromUtf8(c.frame));
        if (!c.type) {
            EXPECT_TRUE(std::holds_alternative<DecodeError>(decoded));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<EioPacket>(decoded));
        EXPECT_EQ(std::get<EioPacket>(decoded).type, *c.type);
        EXPECT_EQ(std::get<EioPacket>(decoded).data, QString::fromUtf8(c.data));
    }
    EXPECT_EQ(encodeEio({EioType::Pong, {}}), "3");
}

TEST(EioCodec, ReadsOpenPayload)
{
    const auto open =
        decodeOpen(uR"({"sid":"Lb0n","upgrades":[],"pingInterval":300,"pingTimeout":200,"maxPayload":1000})");
    ASSERT_TRUE(std::holds_alternative<EioOpen>(open));
    EXPECT_EQ(std::get<EioOpen>(open).sid, "Lb0n");
    EXPECT_EQ(std::get<EioOpen>(open).pingInterval, 300);
    EXPECT_EQ(std::get<EioOpen>(open).pingTimeout, 200);
    EXPECT_EQ(std::get<EioOpen>(open).maxPayload, 1000);

    const char16_t* refused[] = {
        u"",
        u"[]",
        uR"({"pingInterval":1,"pingTimeout":1})",             // no sid
        uR"({"sid":"a","pingInterval":"1","pingTimeout":1})", // timing as text
        uR"({"sid":"a","pingInterval":0,"pingTimeout":1})",   // no heartbeat possible
    };
    for (const char16_t* text : refused) {
        EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeOpen(QStringView(text))));
    }
}

TEST(Backoff, FollowsTheDelayTableForPinnedRandomValues)
{
    // The base doubles from 1000, and the spread is u * 0.5 of it, added when the first decimal of
    // u is odd and subtracted when even. For 0.25 that is 1000 - 125 = 875. The cap of 5000 comes
    // last: for 0.89 the fourth delay is 8000 - 3560 = 4440, not a spread around 5000.
    const struct
    {
        double u;
        std::vector<qint64> delays;
    } cases[] = {
        {0.0, {1000, 2000, 4000, 5000, 5000}},  // no spread
        {0.1, {1050, 2100, 4200, 5000, 5000}},  // odd tenth: longer
        {0.25, {875, 1750, 3500, 5000, 5000}},  // even tenth: shorter
        {0.95, {1475, 2950, 5000, 5000, 5000}}, // odd: longer, capped
        {0.89, {555, 1110, 2220, 4440, 5000}},  // even, close to the widest spread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        Backoff backoff({}, [u = c.u] { return u; });
        std::vector<qint64> got;
        for (size_t i = 0; i < c.delays.size(); ++i) {
            got.push_back(backoff.nextDelayMs());
        }
        EXPECT_EQ(got, c.delays);
    }
}

TEST(Backoff, StaysAtTheCapAfterManyAttemptsAndRestartsAfterReset)
{
    Backoff backoff({}, [] { return 0.3; });
    qint64 last = 0;
    // Doubling 1000 this often leaves the range of a double long before the end, so the cap has to
    // hold even where plain doubling would give infinity.
    for (int i = 0; i < 2000; ++i) {
        last = backoff.nextDelayMs();
    }
    EXPECT_EQ(last, 5000); // no overflow to 0 ms
    EXPECT_EQ(backoff.attempts(), 2000);
    backoff.reset();
    // First step again: 0.3 has an odd first decimal, so 1000 + 150.
    EXPECT_EQ(backoff.nextDelayMs(), 1150);
}

TEST(HeartbeatDeadline, ExpiresAfterIntervalPlusTimeoutAndMovesOnPing)
{
    // The deadline reads time through the lambda, so the test moves the clock by changing this
    // variable.
    qint64 now = 1000;
    HeartbeatDeadline deadline([&] { return now; });
    // Before start() nothing can expire, and -1 for the remaining time tells "not running" apart
    // from 0, "due now".
    EXPECT_FALSE(deadline.expired());
    EXPECT_EQ(deadline.remainingMs(), -1);

    deadline.start(25000, 20000);
    // Started at 1000, the deadline is 1000 + 25000 + 20000 = 46000; at 45999 one millisecond is
    // left.
    now = 1000 + 44999;
    EXPECT_FALSE(deadline.expired());
    EXPECT_EQ(deadline.remainingMs(), 1);

    deadline.onPing(); // deadline moves to now + 45000
    now += 45000 - 1;
    EXPECT_FALSE(deadline.expired());
    // Reaching the deadline exactly already counts as expired: the ping at 45999 set it to 90999.
    now += 1;
    EXPECT_TRUE(deadline.expired());
    EXPECT_EQ(deadline.remainingMs(), 0);

    // A clock that jumped (a suspended machine) is seen at once.
    deadline.onPing();
    now += 10'000'000;
    EXPECT_TRUE(deadline.expired());

    // Stopping clears even a deadline that has passed.
    deadline.stop();
    EXPECT_FALSE(deadline.expired());
}
