// Reading interior records from the server and writing them back for a save.

#include "interior_builders.h"
#include "interior_module.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace velmora::base;
using namespace velmora::base::sample;

namespace {

QJsonObject object(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(document.isObject()) << json;
    return document.object();
}

} // namespace

TEST(InteriorRecords, ReadingNormalisesOrDropsEachRecord)
{
    const auto kept = [](const char* id, const char* type, qint64 x, qint64 z, qint64 level,
                         std::optional<QString> direction) {
        return std::optional<InteriorModule>(InteriorModule{QString::fromUtf8(id), QString::fromUtf8(type), x,
                                                            z, level, std::move(direction)});
    };
    const std::optional<InteriorModule> dropped;
    const struct
    {
        const char* record;
        std::optional<InteriorModule> expected;
    } rows[] = {
        {R"({"id":"m1","moduleType":"foundry","x":2,"z":-3,"level":2,"direction":null})",
         kept("m1", "foundry", 2, -3, 2, std::nullopt)},
        {R"({"id":"c1","moduleType":"conveyor","x":50,"z":51,"level":1,"direction":"-3,4"})",
         kept("c1", "conveyor", 50, 51, 1, QStringLiteral("-3,4"))},
        {R"({"id":7,"moduleType":"extractor","x":3.0,"z":0})", kept("7", "extractor", 3, 0, 1, std::nullopt)},
        // Types this client does not know stay, to go back to the server as they came.
        {R"({"id":"r","moduleType":"reactor","x":1,"z":1,"level":4,"direction":"up"})",
         kept("r", "reactor", 1, 1, 4, QStringLiteral("up"))},
        {R"({"moduleType":"","x":0,"z":0})", kept("", "", 0, 0, 1, std::nullopt)},
        // level: absent, not an integer or below 1 reads as 1.
        {R"({"moduleType":"extractor","x":0,"z":0,"level":2.5})",
         kept("", "extractor", 0, 0, 1, std::nullopt)},
        {R"({"moduleType":"extractor","x":0,"z":0,"level":0})", kept("", "extractor", 0, 0, 1, std::nullopt)},
        {R"({"moduleType":"extractor","x":0,"z":0,"level":-3})",
         kept("", "extractor", 0, 0, 1, std::nullopt)},
        {R"({"moduleType":"extractor","x":0,"z":0,"level":"4"})",
         kept("", "extractor", 0, 0, 1, std::nullopt)},
        {R"({"moduleType":"extractor","x":0,"z":0,"level":1e300})",
         kept("", "extractor", 0, 0, 1, std::nullopt)},
        // A direction that is not text reads as none.
        {R"({"moduleType":"conveyor","x":50,"z":50,"direction":5})",
         kept("", "conveyor", 50, 50, 1, std::nullopt)},
        {R"({"moduleType":"conveyor","x":50,"z":50,"direction":[1,2]})",
         kept("", "conveyor", 50, 50, 1, std::nullopt)},
        // Records that cannot be placed on the grid are dropped.
        {R"({"id":"a","x":0,"z":0})", dropped},
        {R"({"moduleType":5,"x":0,"z":0})", dropped},
        {R"({"moduleType":null,"x":0,"z":0})", dropped},
        {R"({"moduleType":"foundry","x":"3","z":0})", dropped},
        {R"({"moduleType":"foundry","x":3.5,"z":0})", dropped},
        {R"({"moduleType":"foundry","x":0})", dropped},
        {R"({"moduleType":"foundry","x":0,"z":null})", dropped},
        {R"({"moduleType":"foundry","x":1e300,"z":0})", dropped},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        EXPECT_EQ(readInteriorModule(object(row.record)), row.expected);
    }
    EXPECT_EQ(readInteriorModule(QJsonValue(3)), dropped);
    EXPECT_EQ(readInteriorModule(QJsonValue(QStringLiteral("extractor"))), dropped);
}

TEST(InteriorRecords, AnAnswerWithoutAModulesArrayIsNoList)
{
    EXPECT_FALSE(readModulesAnswer(object(R"({})")));
    EXPECT_FALSE(readModulesAnswer(object(R"({"modules":null})")));
    EXPECT_FALSE(readModulesAnswer(object(R"({"modules":{"0":{"moduleType":"foundry","x":0,"z":0}}})")));

    // An empty array is an empty interior, and unreadable entries drop out in place.
    EXPECT_EQ(readModulesAnswer(object(R"({"modules":[]})")), QList<InteriorModule>());
    const std::optional<QList<InteriorModule>> list = readModulesAnswer(object(
        R"({"modules":[{"moduleType":"foundry","x":1,"z":0},7,{"x":2,"z":0},{"moduleType":"extractor","x":0,"z":0}]})"));
    const QList<InteriorModule> expected{{{}, QStringLiteral("foundry"), 1, 0, 1, std::nullopt},
                                         {{}, QStringLiteral("extractor"), 0, 0, 1, std::nullopt}};
    EXPECT_EQ(list, expected);
}

TEST(InteriorRecords, SavingSendsEveryRecordInOrderWithoutIds)
{
    // What the server sent, including a type this client does not know and a
    // conveyor whose direction it cannot draw: both go back as they were.
    const std::optional<QList<InteriorModule>> loaded = readModulesAnswer(object(R"({"modules":[
        {"id":"a","moduleType":"reactor","x":-2,"z":1,"level":3,"direction":"north"},
        {"id":"b","moduleType":"extractor","x":0,"z":0,"level":2,"direction":null},
        {"id":"c","moduleType":"conveyor","x":50,"z":50,"level":1,"direction":"1, 0"}]})"));
    ASSERT_TRUE(loaded);
    QList<InteriorModule> list = *loaded;
    list.append(module("foundry", 1, 0));

    EXPECT_EQ(writeSaveBody(list), object(R"({"modules":[
        {"moduleType":"reactor","x":-2,"z":1,"level":3,"direction":"north"},
        {"moduleType":"extractor","x":0,"z":0,"level":2,"direction":null},
        {"moduleType":"conveyor","x":50,"z":50,"level":1,"direction":"1, 0"},
        {"moduleType":"foundry","x":1,"z":0,"level":1,"direction":null}]})"));

    // What was written reads back to the same records, ids aside.
    const std::optional<QList<InteriorModule>> again = readModulesAnswer(writeSaveBody(list));
    ASSERT_TRUE(again);
    for (InteriorModule& module : list) {
        module.id.clear();
    }
    EXPECT_EQ(*again, list);
}
