#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// How the surface's 3D models (the drone and the extractor of a mining building) are fitted
// onto a planet. Each record is kept per user as one JSON object under a versioned key, so
// that values tuned by an administrator survive restarts. Stored values are checked when
// read (a bad record or field falls back, numbers out of range are clamped) and written
// back as they are.
namespace velmora::surface {

// Scale, turn and shift applied to every drone after it is aligned with its path.
struct DroneCalibration
{
    double scaleX = 0.89;   // factor on the drone's base size along its local X
    double scaleY = 0.89;   // factor along local Y
    double scaleZ = 0.89;   // factor along local Z
    double rotXDeg = 1;     // degrees about local X, after alignment with the path
    double rotYDeg = 89;    // degrees about local Y, after that
    double rotZDeg = 1;     // degrees of roll of the path frame's up about the travel direction
    double offsetX = -0.12; // world units along local X, after the turns
    double offsetY = 0.48;  // world units along local Y
    double offsetZ = -0.01; // world units along local Z

    bool operator==(const DroneCalibration&) const = default;
};

// Size, height and turn of the extractor model of every mining building and of the
// placement preview.
struct ExtractorModelTuning
{
    double scaleMul = 0.18;       // factor on the facility marker radius, giving the uniform scale
    double surfaceOffset = 0.046; // fraction of the planet radius the model is raised by
    double rotXDeg = -167.8;      // degrees about local X, after the model is aligned outward
    double rotYDeg = -88.1;       // degrees about local Y, after that
    double rotZDeg = 100.6;       // degrees about local Z, after that

    bool operator==(const ExtractorModelTuning&) const = default;
};

// Degrees added to a facility's turn toward its first route partner, per facility type.
struct FacilityFrontAngles
{
    double miningBuilding = 0; // for `mining_building`
    double warehouse = 0;      // for `warehouse`

    bool operator==(const FacilityFrontAngles&) const = default;
};

// The extractor's antenna tip, where its lightning arcs start, in the frame in which the
// extractor's part models are authored (model units).
struct AntennaOffset
{
    double x = -0.999; // X of the tip
    double y = 5.312;  // Y of the tip
    double z = 52.501; // Z of the tip

    bool operator==(const AntennaOffset&) const = default;
};

// The live records the surface reads. Loaded once at start-up; afterwards only the
// administration tools change them (and store them), nothing reads storage again.
struct CalibrationRecords
{
    DroneCalibration drone;          // every drone
    ExtractorModelTuning extractor;  // extractor models and the placement preview
    FacilityFrontAngles frontAngles; // facing toward the first route partner
    AntennaOffset antenna;           // origin of the lightning arcs
};

// Where the records are kept between runs: one text per key. The seam between the
// records' rules and QSettings, so that tests can make storage read-only or failing.
class CalibrationStore
{
public:
    virtual ~CalibrationStore() = default;

    // The text under `key`; nothing when the key is absent, holds something other than
    // text, or the storage cannot be read.
    virtual std::optional<QString> readText(const QString& key) = 0;

    // Stores `text` under `key`; false when the storage refused it.
    virtual bool writeText(const QString& key, const QString& text) = 0;
};

// The per-user settings of the application (the store that also holds the locale).
class SettingsCalibrationStore final : public CalibrationStore
{
public:
    std::optional<QString> readText(const QString& key) override;
    bool writeText(const QString& key, const QString& text) override;
};

// Storage keys. The version belongs to the key: older versions are never read.
inline const QString droneCalibrationKey = QStringLiteral("qv.droneCalibration.v5");
inline const QString extractorModelTuningKey = QStringLiteral("qv.extractorModelTuning.v7");
inline const QString facilityFrontAnglesKey = QStringLiteral("qv.facilityFrontAngles.v1");
inline const QString antennaOffsetKey = QStringLiteral("qv.antennaOffset.v3");

// The stored drone calibration; the defaults when nothing usable is stored. A missing field
// reads as 1 for the scales and 0 for the rest.
DroneCalibration loadDroneCalibration(CalibrationStore& store);

// Stores `calibration` as it is; a storage failure is ignored.
void saveDroneCalibration(CalibrationStore& store, const DroneCalibration& calibration);

// A full, clamped extractor tuning from a partial one (for example the live record with one
// edited field merged in): each field missing or unusable in `partial` is the default.
ExtractorModelTuning normalizeExtractorTuning(const QJsonObject& partial = {});

// The stored extractor tuning, normalised; the defaults when nothing usable is stored.
ExtractorModelTuning loadExtractorTuning(CalibrationStore& store);

// Stores `tuning` as it is; a storage failure is ignored.
void saveExtractorTuning(CalibrationStore& store, const ExtractorModelTuning& tuning);

// The stored front angles, clamped to −180 … 180; the defaults when nothing usable is stored.
FacilityFrontAngles loadFacilityFrontAngles(CalibrationStore& store);

// Stores `angles` as they are; a storage failure is ignored.
void saveFacilityFrontAngles(CalibrationStore& store, const FacilityFrontAngles& angles);

// The front angle of `facilityType` (for example "mining_building"); 0 for a type
// without its own angle.
double facilityFrontAngle(const FacilityFrontAngles& angles, const QString& facilityType);

// The stored antenna tip, never clamped (a missing coordinate is 0); the defaults when
// nothing usable is stored.
AntennaOffset loadAntennaOffset(CalibrationStore& store);

// Stores `offset` as it is; a storage failure is ignored.
void saveAntennaOffset(CalibrationStore& store, const AntennaOffset& offset);

// The records as stored: one JSON object each, with the stored field names.
QJsonObject toJson(const DroneCalibration& calibration);
QJsonObject toJson(const ExtractorModelTuning& tuning);
QJsonObject toJson(const FacilityFrontAngles& angles);
QJsonObject toJson(const AntennaOffset& offset);

// The live records at program start, before any scene exists. The extractor tuning and
// the drone calibration are written straight back, so that a stored record is kept in its
// checked form and a first run stores the defaults; the other two are only read.
CalibrationRecords loadCalibrationAtStart(CalibrationStore& store);

// One line an administrator can copy to describe `tuning`, always with "." as the decimal
// separator: "extractor_tuning scale=0.180 offset=0.046 rotX=-167.8 rotY=-88.1 rotZ=100.6".
QString extractorTuningPreset(const ExtractorModelTuning& tuning);

// Sets the text of one admin overlay input, found by its object name. The overlay provides
// it once its inputs exist; until then it stays empty.
using ExtractorFieldSink = std::function<void(const QString& objectName, const QString& text)>;

// Shows `tuning` in the admin overlay's extractor inputs (scale and offset with 2 decimals,
// the angles with none) and its preset line; nothing when `sink` is empty.
void syncExtractorTuningFields(const ExtractorModelTuning& tuning, const ExtractorFieldSink& sink);

} // namespace velmora::surface
