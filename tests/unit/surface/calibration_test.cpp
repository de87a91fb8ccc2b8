// The calibration records against storage that is empty, damaged, read-only or failing:
// whatever is stored, start-up must give usable live records.
#include "calibration.h"

#include <QJsonDocument>
#include <QLocale>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>

using namespace velmora::surface;

namespace velmora::surface {

// Failures show a record as its stored JSON rather than as raw bytes.
template <typename Record>
requires requires(const Record& record)
{
    // Limits the template to types that toJson accepts; other types keep GoogleTest's own
    // printing.
    toJson(record);
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of the
// records.
void PrintTo(const Record& record, std::ostream* out)
{
    *out << QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace velmora::surface

namespace {

// Storage between runs, with switches to make reading or writing fail. It records every
// call so that the start-up order can be checked.
class MemoryStore final : public CalibrationStore
{
public:
    // A sorted map, so keys() in the tests comes out in alphabetical order and not in the order of
    // writing.
    QMap<QString, QString> texts;
    bool readable = true;
    bool writable = true;
    QStringList calls;

    std::optional<QString> readText(const QString& key) override
    {
        calls.append(QStringLiteral("read ") + key);
        if (!readable || !texts.contains(key)) {
            return std::nullopt;
        }
        return texts.value(key);
    }
    bool writeText(const QString& key, const QString& text) override
    {
        // Recorded before the switch is checked, so refused writes are counted too;
        // FailingStorageIsIgnored depends on that.
        calls.append(QStringLiteral("write ") + key);
        if (!writable) {
            return false;
        }
        texts.insert(key, text);
        return true;
    }
};

// The drone calibration read from "{}": every field takes its "missing" value.
DroneCalibration droneMissing()
{
    // Scales, rotations and offsets, three each. These values differ from DroneCalibration{},
    // whose scales are 0.89: that record is the result for text that cannot be used at all, while
    // a readable object lacking a field gives 1 or 0.
    return {1, 1, 1, 0, 0, 0, 0, 0, 0};
}

// Stored texts are compared as objects, so key order and spacing do not matter. Text that does not
// parse gives an empty object.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Makes the default locale French for one test, so that any locale-dependent
// number formatting would show a decimal comma.
class FrenchLocale
{
public:
    FrenchLocale() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    ~FrenchLocale() { QLocale::setDefault(m_previous); }

private:
    // Default-constructed, so it takes the current default locale; as a member it is initialised
    // before the constructor body changes that default.
    QLocale m_previous;
};

} // namespace

TEST(CalibrationStartTest, FirstRunStoresOnlyTheExtractorAndDroneDefaults)
{
    MemoryStore store;
    const CalibrationRecords records = loadCalibrationAtStart(store);

    EXPECT_EQ(records.extractor, ExtractorModelTuning{});
    EXPECT_EQ(records.drone, DroneCalibration{});
    EXPECT_EQ(records.frontAngles, FacilityFrontAngles{});
    EXPECT_EQ(records.antenna, AntennaOffset{});

    // The exact sequence is checked: a missing extractor or drone record is written straight after
    // its read, while the last two records are read and left unstored.
    EXPECT_EQ(store.calls, QStringList({"read qv.extractorModelTuning.v7", "write qv.extractorModelTuning.v7",
                                        "read qv.droneCalibration.v5", "write qv.droneCalibration.v5",
                                        "read qv.facilityFrontAngles.v1", "read qv.antennaOffset.v3"}));
    EXPECT_EQ(store.texts.keys(), QStringList({"qv.droneCalibration.v5", "qv.extractorModelTuning.v7"}));
    EXPECT_EQ(parsed(store.texts.value("qv.extractorModelTuning.v7")), QJsonObject({{"scaleMul", 0.18},
                                                                                    {"surfaceOffset", 0.046},
                                                                                    {"rotXDeg", -167.8},
                                                                                    {"rotYDeg", -88.1},
                                                                                    {"rotZDeg", 100.6}}));
    EXPECT_EQ(parsed(store.texts.value("qv.droneCalibration.v5")), QJsonObject({{"scaleX", 0.89},
                                                                                {"scaleY", 0.89},
                                                                                {"scaleZ", 0.89},
                                                                                {"rotXDeg", 1},
                                                                                {"rotYDeg", 89},
                                                                                {"rotZDeg", 1},
                                                                                {"offsetX", -0.12},
                                                                                {"offsetY", 0.48},
                                                                                {"offsetZ", -0.01}}));
}

TEST(CalibrationStartTest, StoredRecordsAreWrittenBackInTheirCheckedForm)
{
    MemoryStore store;
    // One peculiarity per record: a scale above its maximum with an unknown key beside it, a
    // number stored as text, an angle beyond 180, and an antenna offset that is large but has no
    // limit to break.
    store.texts = {{"qv.extractorModelTuning.v7", R"({"scaleMul":5,"junk":1})"},
                   {"qv.droneCalibration.v5", R"({"scaleX":"0.5"})"},
                   {"qv.facilityFrontAngles.v1", R"({"warehouse":400})"},
                   {"qv.antennaOffset.v3", R"({"x":1000})"}};
    const CalibrationRecords records = loadCalibrationAtStart(store);

    EXPECT_EQ(records.extractor.scaleMul, 2);
    EXPECT_EQ(records.drone.scaleX, 0.5);
    EXPECT_EQ(records.frontAngles.warehouse, 180);
    EXPECT_EQ(records.antenna, (AntennaOffset{1000, 0, 0}));

    // Write-back replaces the text with the checked record: scaleMul 5 is now stored as 2, "junk"
    // is gone and the text "0.5" has become a number.
    EXPECT_EQ(parsed(store.texts.value("qv.extractorModelTuning.v7")), toJson(records.extractor));
    EXPECT_EQ(parsed(store.texts.value("qv.droneCalibration.v5")), toJson(records.drone));
    // Only read: they keep what the tools stored until a tool stores them again.
    EXPECT_EQ(store.texts.value("qv.facilityFrontAngles.v1"), R"({"warehouse":400})");
    EXPECT_EQ(store.texts.value("qv.antennaOffset.v3"), R"({"x":1000})");
}

TEST(CalibrationStartTest, ReadOnlyStorageStillGivesCheckedLiveRecords)
{
    MemoryStore store;
    // The first record needs clamping from -1 to -0.6, the second filling in, so the checks have
    // work to do although their results cannot be stored.
    store.texts = {{"qv.extractorModelTuning.v7", R"({"surfaceOffset":-1})"},
                   {"qv.droneCalibration.v5", "{}"}};
    const auto stored = store.texts;
    store.writable = false;

    const CalibrationRecords records = loadCalibrationAtStart(store);
    EXPECT_EQ(records.extractor.surfaceOffset, -0.6);
    EXPECT_EQ(records.drone, droneMissing());
    EXPECT_EQ(store.texts, stored);
}

TEST(CalibrationStartTest, UnreadableStorageGivesTheDefaults)
{
    MemoryStore store;
    // Both texts would read as something other than the defaults, a scale of 1 and an offset of
    // zeros, so a default result proves that they were not used.
    store.texts = {{"qv.extractorModelTuning.v7", R"({"scaleMul":1})"}, {"qv.antennaOffset.v3", "{}"}};
    store.readable = false;

    const CalibrationRecords records = loadCalibrationAtStart(store);
    EXPECT_EQ(records.extractor, ExtractorModelTuning{});
    EXPECT_EQ(records.drone, DroneCalibration{});
    EXPECT_EQ(records.antenna, AntennaOffset{});
}

TEST(CalibrationStartTest, LiveRecordsIgnoreLaterChangesToStorage)
{
    MemoryStore store;
    const CalibrationRecords records = loadCalibrationAtStart(store);
    // Later inserts go straight into the map and add no call, so an unchanged count shows that the
    // records did not go back to the store.
    const qsizetype callsAtStart = store.calls.size();

    store.texts.insert("qv.extractorModelTuning.v7", R"({"scaleMul":1})");
    store.texts.insert("qv.antennaOffset.v3", R"({"x":1})");
    EXPECT_EQ(records.extractor, ExtractorModelTuning{});
    EXPECT_EQ(records.antenna, AntennaOffset{});
    EXPECT_EQ(store.calls.size(), callsAtStart);
}

// Whole stored values that are not a JSON object: every record reads as its defaults.
TEST(CalibrationReadTest, UnusableStoredTextGivesTheDefaults)
{
    const char* const texts[] = {"",         "not json", "[]",           "[1,2]", "5",
                                 "\"text\"", "null",     "{\"scaleX\":", "{} {}"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MemoryStore store;
        for (const char* key : {"qv.droneCalibration.v5", "qv.extractorModelTuning.v7",
                                "qv.facilityFrontAngles.v1", "qv.antennaOffset.v3"}) {
            store.texts.insert(QString::fromUtf8(key), QString::fromUtf8(text));
        }
        // The full defaults are expected here, not droneMissing(): text without one JSON object
        // does not count as "{}".
        EXPECT_EQ(loadDroneCalibration(store), DroneCalibration{});
        EXPECT_EQ(loadExtractorTuning(store), ExtractorModelTuning{});
        EXPECT_EQ(loadFacilityFrontAngles(store), FacilityFrontAngles{});
        EXPECT_EQ(loadAntennaOffset(store), AntennaOffset{});
    }
}

TEST(CalibrationReadTest, DroneFields)
{
    struct Case
    {
        const char* stored;
        DroneCalibration expected;
    };
    // Starts from the values for "{}" and changes the named fields, so a row shows just what its
    // stored text affects.
    const auto missingWith = [](auto change) {
        DroneCalibration calibration = droneMissing();
        change(calibration);
        return calibration;
    };
    // A missing or null field takes 1 or 0, whereas a field of the wrong kind takes its default.
    // Text counts as a number if the whole of it is one, spaces around it aside: " -1.5e0 " gives
    // -1.5, but "1.5 m" and "inf" fall back to -0.12. Numbers are then clamped.
    const Case cases[] = {
        {"{}", droneMissing()},
        {R"({"scaleX":null,"rotYDeg":null})", droneMissing()},
        {R"({"scaleX":"big"})", missingWith([](auto& c) { c.scaleX = 0.89; })},
        {R"({"scaleY":true})", missingWith([](auto& c) { c.scaleY = 0.89; })},
        {R"({"scaleZ":[2]})", missingWith([](auto& c) { c.scaleZ = 0.89; })},
        {R"({"rotYDeg":{"v":2}})", missingWith([](auto& c) { c.rotYDeg = 89; })},
        {R"({"offsetY":""})", missingWith([](auto& c) { c.offsetY = 0.48; })},
        {R"({"offsetX":"0.5"})", missingWith([](auto& c) { c.offsetX = 0.5; })},
        {R"({"offsetX":" -1.5e0 "})", missingWith([](auto& c) { c.offsetX = -1.5; })},
        {R"({"offsetX":"1.5 m"})", missingWith([](auto& c) { c.offsetX = -0.12; })},
        {R"({"offsetX":"inf"})", missingWith([](auto& c) { c.offsetX = -0.12; })},
        {R"({"scaleX":100,"scaleY":0,"scaleZ":-3})", missingWith([](auto& c) {
             // Scales stay within 0.05 to 8, so zero and negative values do not get through.
             c.scaleX = 8;
             c.scaleY = 0.05;
             c.scaleZ = 0.05;
         })},
        {R"({"rotXDeg":-200,"rotZDeg":181,"offsetZ":-2.5})", missingWith([](auto& c) {
             c.rotXDeg = -180;
             c.rotZDeg = 180;
             c.offsetZ = -2;
         })},
        {R"({"scaleX":2,"scaleY":3,"scaleZ":4,"rotXDeg":5,"rotYDeg":6,"rotZDeg":7,)"
         R"("offsetX":0.1,"offsetY":0.2,"offsetZ":0.3})",
         {2, 3, 4, 5, 6, 7, 0.1, 0.2, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MemoryStore store;
        store.texts.insert("qv.droneCalibration.v5", c.stored);
        EXPECT_EQ(loadDroneCalibration(store), c.expected);
    }
}

TEST(CalibrationReadTest, ExtractorFields)
{
    struct Case
    {
        const char* stored;
        ExtractorModelTuning expected;
    };
    // Unlike the drone record, a missing or null field takes the default here, so "{}" equals a
    // default record. The scale is kept within 0.05 to 2, the surface offset within 0.6 either
    // way. An angle of 270 is clamped to 180 and not turned into -90.
    const Case cases[] = {
        {"{}", {}},
        {R"({"scaleMul":null})", {}},
        {R"({"scaleMul":"wide"})", {}},
        {R"({"scaleMul":[]})", {}},
        {R"({"scaleMul":5})", {2, 0.046, -167.8, -88.1, 100.6}},
        {R"({"scaleMul":0.01})", {0.05, 0.046, -167.8, -88.1, 100.6}},
        {R"({"scaleMul":"0.5"})", {0.5, 0.046, -167.8, -88.1, 100.6}},
        {R"({"surfaceOffset":-1})", {0.18, -0.6, -167.8, -88.1, 100.6}},
        {R"({"surfaceOffset":0.7})", {0.18, 0.6, -167.8, -88.1, 100.6}},
        {R"({"rotYDeg":270})", {0.18, 0.046, -167.8, 180, 100.6}},
        {R"({"rotXDeg":-181,"rotZDeg":-0.5})", {0.18, 0.046, -180, -88.1, -0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MemoryStore store;
        store.texts.insert("qv.extractorModelTuning.v7", c.stored);
        EXPECT_EQ(loadExtractorTuning(store), c.expected);
    }
}

TEST(CalibrationReadTest, NormalizingAnEditedTuning)
{
    EXPECT_EQ(normalizeExtractorTuning(), ExtractorModelTuning{});

    // The admin overlay merges one input's text into the live record.
    QJsonObject edited = toJson(ExtractorModelTuning{0.3, 0.1, 10, 20, 30});
    // The edit arrives as text, unlike the numeric fields around it, and must be converted as well
    // as clamped: "-200" becomes -180.
    edited.insert("rotZDeg", "-200");
    EXPECT_EQ(normalizeExtractorTuning(edited), (ExtractorModelTuning{0.3, 0.1, 10, 20, -180}));
    edited.insert("scaleMul", "abc");
    // Text that is no number resets the field to its default 0.18, not to the 0.3 it held before.
    EXPECT_EQ(normalizeExtractorTuning(edited), (ExtractorModelTuning{0.18, 0.1, 10, 20, -180}));
}

TEST(CalibrationReadTest, FrontAnglesAndAntennaFields)
{
    struct FrontCase
    {
        const char* stored;
        FacilityFrontAngles expected;
    };
    // A missing field and an unusable one both give 0 here, and angles are clamped to 180 either
    // way.
    const FrontCase frontCases[] = {
        {"{}", {0, 0}},
        {R"({"mining_building":200,"warehouse":"-45"})", {180, -45}},
        {R"({"mining_building":"north","warehouse":-181})", {0, -180}},
        // The stored name is the facility type, not the code's field name.
        {R"({"miningBuilding":30})", {0, 0}},
    };
    for (const FrontCase& c : frontCases) {
        SCOPED_TRACE(c.stored);
        MemoryStore store;
        store.texts.insert("qv.facilityFrontAngles.v1", c.stored);
        EXPECT_EQ(loadFacilityFrontAngles(store), c.expected);
    }

    struct AntennaCase
    {
        const char* stored;
        AntennaOffset expected;
    };
    // No limits apply, so -1e6 passes through. Missing and null give 0, but an unusable value
    // gives the default of its axis: 5.312 for y and 52.501 for z.
    const AntennaCase antennaCases[] = {
        {"{}", {0, 0, 0}},
        {R"({"x":1000})", {1000, 0, 0}},
        {R"({"x":-1e6,"y":"2.5","z":null})", {-1e6, 2.5, 0}},
        {R"({"y":"tip","z":false})", {0, 5.312, 52.501}},
    };
    for (const AntennaCase& c : antennaCases) {
        SCOPED_TRACE(c.stored);
        MemoryStore store;
        store.texts.insert("qv.antennaOffset.v3", c.stored);
        EXPECT_EQ(loadAntennaOffset(store), c.expected);
    }
}

TEST(CalibrationReadTest, FrontAngleOfAFacilityType)
{
    const FacilityFrontAngles angles{12, -34};
    EXPECT_EQ(facilityFrontAngle(angles, "mining_building"), 12);
    EXPECT_EQ(facilityFrontAngle(angles, "warehouse"), -34);
    // A type without a stored angle gets 0 rather than an error.
    EXPECT_EQ(facilityFrontAngle(angles, "refinery"), 0);
}

// The tools store values as they are; only the next start-up clamps them.
TEST(CalibrationWriteTest, SavedRecordsReadBackAndAreClampedOnlyWhenRead)
{
    MemoryStore store;
    saveDroneCalibration(store, {2, 3, 4, 5, 6, 7, 0.1, 0.2, 0.3});
    saveExtractorTuning(store, {5, -1, 10, 270, 30});
    saveFacilityFrontAngles(store, {45, -90});
    saveAntennaOffset(store, {1.5, -2, 3000});

    // The stored text still holds 5; the load below turns the same text into 2.
    EXPECT_EQ(parsed(store.texts.value("qv.extractorModelTuning.v7")).value("scaleMul"), 5);
    EXPECT_EQ(loadDroneCalibration(store), (DroneCalibration{2, 3, 4, 5, 6, 7, 0.1, 0.2, 0.3}));
    EXPECT_EQ(loadExtractorTuning(store), (ExtractorModelTuning{2, -0.6, 10, 180, 30}));
    EXPECT_EQ(loadFacilityFrontAngles(store), (FacilityFrontAngles{45, -90}));
    EXPECT_EQ(loadAntennaOffset(store), (AntennaOffset{1.5, -2, 3000}));
    EXPECT_EQ(parsed(store.texts.value("qv.facilityFrontAngles.v1")),
              QJsonObject({{"mining_building", 45}, {"warehouse", -90}}));
    EXPECT_EQ(parsed(store.texts.value("qv.antennaOffset.v3")),
              QJsonObject({{"x", 1.5}, {"y", -2}, {"z", 3000}}));
}

TEST(CalibrationWriteTest, FailingStorageIsIgnored)
{
    MemoryStore store;
    store.writable = false;
    saveDroneCalibration(store, {});
    saveExtractorTuning(store, {});
    saveFacilityFrontAngles(store, {});
    saveAntennaOffset(store, {});
    // One write attempt per save, with no read before it and no retry after the refusal.
    EXPECT_EQ(store.calls.size(), 4);
    EXPECT_TRUE(store.texts.isEmpty());
}

// Uses the real QSettings of the test process. Clearing before a test removes what an aborted run
// may have left, and clearing afterwards keeps the values from other tests.
class SettingsCalibrationStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

TEST_F(SettingsCalibrationStoreTest, FirstRunLeavesFrontAnglesAndAntennaUnstored)
{
    SettingsCalibrationStore store;
    loadCalibrationAtStart(store);

    const QSettings settings;
    EXPECT_TRUE(settings.contains("qv.extractorModelTuning.v7"));
    EXPECT_TRUE(settings.contains("qv.droneCalibration.v5"));
    EXPECT_FALSE(settings.contains("qv.facilityFrontAngles.v1"));
    EXPECT_FALSE(settings.contains("qv.antennaOffset.v3"));
    EXPECT_EQ(parsed(settings.value("qv.droneCalibration.v5").toString()), toJson(DroneCalibration{}));
}

TEST_F(SettingsCalibrationStoreTest, RecordsSurviveARestart)
{
    SettingsCalibrationStore store;
    saveExtractorTuning(store, {0.25, -0.1, 1, 2, 3});
    saveAntennaOffset(store, {1, 2, 3});

    // A new store object acts as the next start: it shares nothing with the first one directly, so
    // the values must come from QSettings.
    SettingsCalibrationStore restarted;
    const CalibrationRecords records = loadCalibrationAtStart(restarted);
    EXPECT_EQ(records.extractor, (ExtractorModelTuning{0.25, -0.1, 1, 2, 3}));
    EXPECT_EQ(records.antenna, (AntennaOffset{1, 2, 3}));
}

TEST_F(SettingsCalibrationStoreTest, ValueThatIsNotTextGivesTheDefaults)
{
    QSettings settings;
    // A list, a byte array and a number. The byte array matters most: its bytes would parse to a
    // scale of 1, so the default result shows that the type is checked and the value not
    // converted.
    settings.setValue("qv.droneCalibration.v5", QStringList({"{}", "{}"}));
    settings.setValue("qv.extractorModelTuning.v7", QByteArray(R"({"scaleMul":1})"));
    settings.setValue("qv.antennaOffset.v3", 7);
    settings.sync();

    SettingsCalibrationStore store;
    EXPECT_EQ(loadDroneCalibration(store), DroneCalibration{});
    EXPECT_EQ(loadExtractorTuning(store), ExtractorModelTuning{});
    EXPECT_EQ(loadAntennaOffset(store), AntennaOffset{});
}

TEST(CalibrationPresetTest, PresetLineUsesAPointWhateverTheLocale)
{
    struct Case
    {
        ExtractorModelTuning tuning;
        const char* expected;
    };
    // Scale and offset are printed with three decimals, rotations with one. The last row exercises
    // rounding: 0.0005 gives 0.001, 99.96 gives 100.0, and -0.04 gives 0.0 without a minus sign.
    const Case cases[] = {
        {{}, "extractor_tuning scale=0.180 offset=0.046 rotX=-167.8 rotY=-88.1 rotZ=100.6"},
        {{2, -0.6, 180, -180, 0},
         "extractor_tuning scale=2.000 offset=-0.600 rotX=180.0 rotY=-180.0 rotZ=0.0"},
        {{0.1234, 0.0005, 12.34, -0.04, 99.96},
         "extractor_tuning scale=0.123 offset=0.001 rotX=12.3 rotY=0.0 rotZ=100.0"},
    };
    // Destroyed at the end of the test, which restores the earlier locale for the following ones.
    // With a decimal comma as default, "0,180" would fail the comparison.
    const FrenchLocale french;
    for (const Case& c : cases) {
        EXPECT_EQ(extractorTuningPreset(c.tuning), c.expected);
    }
}

TEST(CalibrationPresetTest, SyncWritesTheAdminInputsOnlyWhenASinkIsRegistered)
{
    const FrenchLocale french;
    syncExtractorTuningFields({}, {}); // no admin overlay yet: nothing to reach

    QStringList written;
    // Name and text are kept in call order, so the comparison below also fixes the order of the
    // writes.
    const ExtractorFieldSink sink = [&written](const QString& objectName, const QString& text) {
        written.append(objectName + "=" + text);
    };
    syncExtractorTuningFields({}, sink);
    // The inputs get fewer digits than the preset: two decimals for scale and offset, so 0.046
    // becomes 0.05, and whole degrees, so 100.6 becomes 101. The preset line keeps the finer
    // values.
    EXPECT_EQ(written, QStringList({"admin-extractor-scale=0.18", "admin-extractor-offset=0.05",
                                    "admin-extractor-rotx=-168", "admin-extractor-roty=-88",
                                    "admin-extractor-rotz=101",
                                    "admin-extractor-preset=extractor_tuning scale=0.180 offset=0.046 "
                                    "rotX=-167.8 rotY=-88.1 rotZ=100.6"}));
}
