#include "calibration.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace velmora::surface {
namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// How one stored field of `Record` is read.
template <typename Record> struct FieldRule
{
    const char* key;               // the field's name in the stored JSON
    double Record::*field;         // where it goes in the record
    std::optional<double> missing; // value of an absent or null field; none: the default
    double low = -unbounded;       // lowest value kept; lower values are raised to it
    double high = unbounded;       // highest value kept
};

const FieldRule<DroneCalibration> droneRules[] = {
    {"scaleX", &DroneCalibration::scaleX, 1, 0.05, 8},
    {"scaleY", &DroneCalibration::scaleY, 1, 0.05, 8},
    {"scaleZ", &DroneCalibration::scaleZ, 1, 0.05, 8},
    {"rotXDeg", &DroneCalibration::rotXDeg, 0, -180, 180},
    {"rotYDeg", &DroneCalibration::rotYDeg, 0, -180, 180},
    {"rotZDeg", &DroneCalibration::rotZDeg, 0, -180, 180},
    {"offsetX", &DroneCalibration::offsetX, 0, -2, 2},
    {"offsetY", &DroneCalibration::offsetY, 0, -2, 2},
    {"offsetZ", &DroneCalibration::offsetZ, 0, -2, 2},
};

const FieldRule<ExtractorModelTuning> extractorRules[] = {
    {"scaleMul", &ExtractorModelTuning::scaleMul, std::nullopt, 0.05, 2},
    {"surfaceOffset", &ExtractorModelTuning::surfaceOffset, std::nullopt, -0.6, 0.6},
    {"rotXDeg", &ExtractorModelTuning::rotXDeg, std::nullopt, -180, 180},
    {"rotYDeg", &ExtractorModelTuning::rotYDeg, std::nullopt, -180, 180},
    {"rotZDeg", &ExtractorModelTuning::rotZDeg, std::nullopt, -180, 180},
};

const FieldRule<FacilityFrontAngles> frontAngleRules[] = {
    {"mining_building", &FacilityFrontAngles::miningBuilding, std::nullopt, -180, 180},
    {"warehouse", &FacilityFrontAngles::warehouse, std::nullopt, -180, 180},
};

// The antenna tip is a point in model units, so any finite value is allowed.
const FieldRule<AntennaOffset> antennaRules[] = {
    {"x", &AntennaOffset::x, 0},
    {"y", &AntennaOffset::y, 0},
    {"z", &AntennaOffset::z, 0},
};

// A finite number given as a JSON number or as text that is a number as a whole (an admin
// input's text, say); anything else is not usable.
std::optional<double> usableNumber(const QJsonValue& value)
{
    double number = 0;
    bool ok = false;
    if (value.isDouble()) {
        number = value.toDouble();
        ok = true;
    } else if (value.isString()) {
        number = value.toString().toDouble(&ok);
    }
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// A record from a stored object: each field checked, then clamped.
template <typename Record>
Record readRecord(const QJsonObject& object, std::span<const FieldRule<Record>> rules)
{
    const Record defaults;
    Record record;
    for (const FieldRule<Record>& rule : rules) {
        const QJsonValue value = object.value(QLatin1String(rule.key));
        const double fallback = defaults.*rule.field;
        double number = 0;
        if (value.isUndefined() || value.isNull()) {
            number = rule.missing.value_or(fallback);
        } else {
            // Clamping cannot make sense of a word or a list, so such a field keeps its default.
            number = usableNumber(value).value_or(fallback);
        }
        record.*rule.field = std::clamp(number, rule.low, rule.high);
    }
    return record;
}

// The object stored for `record`, with its values as they are.
template <typename Record>
QJsonObject writeRecord(const Record& record, std::span<const FieldRule<Record>> rules)
{
    QJsonObject object;
    for (const FieldRule<Record>& rule : rules) {
        object.insert(QLatin1String(rule.key), record.*rule.field);
    }
    return object;
}

// The JSON object stored under `key`; nothing when the key is absent or empty, the storage
// cannot be read, or the text is not a JSON object. Every such case reads as the defaults.
std::optional<QJsonObject> readObject(CalibrationStore& store, const QString& key)
{
    const std::optional<QString> text = store.readText(key);
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// The record stored under `key`, or the defaults when nothing usable is stored.
template <typename Record>
Record loadRecord(CalibrationStore& store, const QString& key, std::span<const FieldRule<Record>> rules)
{
    const std::optional<QJsonObject> object = readObject(store, key);
    return object ? readRecord(*object, rules) : Record{};
}

// Stores `object` as compact JSON text under `key`.
void writeObject(CalibrationStore& store, const QString& key, const QJsonObject& object)
{
    // A record that cannot be stored stays live for this run; the next start reads
    // whatever was stored before.
    store.writeText(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// `value` with `decimals` decimals and "." whatever the locale; a value that rounds to zero
// shows no minus sign.
QString fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(u'-') && text.count(u'0') + text.count(u'.') == text.size() - 1) {
        text.remove(0, 1);
    }
    return text;
}

} // namespace

std::optional<QString> SettingsCalibrationStore::readText(const QString& key)
{
    const QSettings settings;
    if (settings.status() != QSettings::NoError) {
        return std::nullopt;
    }
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

bool SettingsCalibrationStore::writeText(const QString& key, const QString& text)
{
    QSettings settings;
    settings.setValue(key, text);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

DroneCalibration loadDroneCalibration(CalibrationStore& store)
{
    return loadRecord<DroneCalibration>(store, droneCalibrationKey, droneRules);
}

void saveDroneCalibration(CalibrationStore& store, const DroneCalibration& calibration)
{
    writeObject(store, droneCalibrationKey, toJson(calibration));
}

ExtractorModelTuning normalizeExtractorTuning(const QJsonObject& partial)
{
    return readRecord<ExtractorModelTuning>(partial, extractorRules);
}

ExtractorModelTuning loadExtractorTuning(CalibrationStore& store)
{
    const std::optional<QJsonObject> object = readObject(store, extractorModelTuningKey);
    return object ? normalizeExtractorTuning(*object) : ExtractorModelTuning{};
}

void saveExtractorTuning(CalibrationStore& store, const ExtractorModelTuning& tuning)
{
    writeObject(store, extractorModelTuningKey, toJson(tuning));
}

FacilityFrontAngles loadFacilityFrontAngles(CalibrationStore& store)
{
    return loadRecord<FacilityFrontAngles>(store, facilityFrontAnglesKey, frontAngleRules);
}

void saveFacilityFrontAngles(CalibrationStore& store, const FacilityFrontAngles& angles)
{
    writeObject(store, facilityFrontAnglesKey, toJson(angles));
}

double facilityFrontAngle(const FacilityFrontAngles& angles, const QString& facilityType)
{
    if (facilityType == u"mining_building") {
        return angles.miningBuilding;
    }
    if (facilityType == u"warehouse") {
        return angles.warehouse;
    }
    return 0;
}

AntennaOffset loadAntennaOffset(CalibrationStore& store)
{
    return loadRecord<AntennaOffset>(store, antennaOffsetKey, antennaRules);
}

void saveAntennaOffset(CalibrationStore& store, const AntennaOffset& offset)
{
    writeObject(store, antennaOffsetKey, toJson(offset));
}

QJsonObject toJson(const DroneCalibration& calibration)
{
    return writeRecord<DroneCalibration>(calibration, droneRules);
}

QJsonObject toJson(const ExtractorModelTuning& tuning)
{
    return writeRecord<ExtractorModelTuning>(tuning, extractorRules);
}

QJsonObject toJson(const FacilityFrontAngles& angles)
{
    return writeRecord<FacilityFrontAngles>(angles, frontAngleRules);
}

QJsonObject toJson(const AntennaOffset& offset)
{
    return writeRecord<AntennaOffset>(offset, antennaRules);
}

CalibrationRecords loadCalibrationAtStart(CalibrationStore& store)
{
    CalibrationRecords records;
    records.extractor = loadExtractorTuning(store);
    saveExtractorTuning(store, records.extractor);
    records.drone = loadDroneCalibration(store);
    saveDroneCalibration(store, records.drone);
    records.frontAngles = loadFacilityFrontAngles(store);
    records.antenna = loadAntennaOffset(store);
    return records;
}

QString extractorTuningPreset(const ExtractorModelTuning& tuning)
{
    return QStringLiteral("extractor_tuning scale=%1 offset=%2 rotX=%3 rotY=%4 rotZ=%5")
        .arg(fixed(tuning.scaleMul, 3), fixed(tuning.surfaceOffset, 3), fixed(tuning.rotXDeg, 1),
             fixed(tuning.rotYDeg, 1), fixed(tuning.rotZDeg, 1));
}

void syncExtractorTuningFields(const ExtractorModelTuning& tuning, const ExtractorFieldSink& sink)
{
    if (!sink) {
        return;
    }
    sink(QStringLiteral("admin-extractor-scale"), fixed(tuning.scaleMul, 2));
    sink(QStringLiteral("admin-extractor-offset"), fixed(tuning.surfaceOffset, 2));
    sink(QStringLiteral("admin-extractor-rotx"), fixed(tuning.rotXDeg, 0));
    sink(QStringLiteral("admin-extractor-roty"), fixed(tuning.rotYDeg, 0));
    sink(QStringLiteral("admin-extractor-rotz"), fixed(tuning.rotZDeg, 0));
    sink(QStringLiteral("admin-extractor-preset"), extractorTuningPreset(tuning));
}

} // namespace velmora::surface
