#pragma once

#include "bench_scene.h"
#include "calibration.h"
#include "engine/object3d.h"

#include <QFuture>
#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>
#include <array>
#include <functional>
#include <memory>

class QQuickItem;

namespace velmora::world {
class RendererSlot;
class WorldView;
struct PlanetObject;
} // namespace velmora::world

namespace velmora::dronebench {

// One slider of the bench: the calibration field it edits, its label, range,
// step and how many decimals its value shows.
struct BenchSlider
{
    QLatin1StringView key;
    QLatin1StringView label;
    double minimum;
    double maximum;
    double step;
    int decimals;
    double surface::DroneCalibration::*field;
};

// The nine sliders, top to bottom; the offsets follow a note of their own.
inline constexpr std::array<BenchSlider, 9> benchSliders{{
    {QLatin1StringView("scaleX"), QLatin1StringView("Scale X"), 0.05, 6, 0.01, 2,
     &surface::DroneCalibration::scaleX},
    {QLatin1StringView("scaleY"), QLatin1StringView("Scale Y"), 0.05, 6, 0.01, 2,
     &surface::DroneCalibration::scaleY},
    {QLatin1StringView("scaleZ"), QLatin1StringView("Scale Z"), 0.05, 6, 0.01, 2,
     &surface::DroneCalibration::scaleZ},
    {QLatin1StringView("rotXDeg"), QLatin1StringView("Rotation X"), -180, 180, 1, 0,
     &surface::DroneCalibration::rotXDeg},
    {QLatin1StringView("rotYDeg"), QLatin1StringView("Rotation Y"), -180, 180, 1, 0,
     &surface::DroneCalibration::rotYDeg},
    {QLatin1StringView("rotZDeg"), QLatin1StringView("Rotation Z"), -180, 180, 1, 0,
     &surface::DroneCalibration::rotZDeg},
    {QLatin1StringView("offsetX"), QLatin1StringView("Offset X"), -2, 2, 0.01, 2,
     &surface::DroneCalibration::offsetX},
    {QLatin1StringView("offsetY"), QLatin1StringView("Offset Y"), -2, 2, 0.01, 2,
     &surface::DroneCalibration::offsetY},
    {QLatin1StringView("offsetZ"), QLatin1StringView("Offset Z"), -2, 2, 0.01, 2,
     &surface::DroneCalibration::offsetZ},
}};

// The slider of `key`, or null.
const BenchSlider* benchSlider(QStringView key);

// A value as its slider shows it: fixed decimals, "." as separator, "-" for minus.
QString benchValueText(const BenchSlider& slider, double value);

// What a slider's raw position sets: on its step grid from its minimum,
// within its range, rounded to its decimals (no 0.8900000000000001).
double benchSliderNumber(const BenchSlider& slider, double raw);

// The line an administrator copies:
// "SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01".
QString benchPresetText(const surface::DroneCalibration& calibration);

// What the bench asks of the rest of the client; an empty entry is skipped.
struct DroneBenchPorts
{
    // A surface model template by key ("extractor", "drone"); null when there is none.
    std::function<QFuture<engine::ObjectPtr>(const QString& key)> ensureSurfaceModelTemplate;
    // Stores the drone calibration (a storage failure is ignored).
    std::function<void(const surface::DroneCalibration&)> saveDroneCalibration;
    // The map object of the planet surface mode shows; null when no planet
    // is active or it is not on the map.
    std::function<const world::PlanetObject*()> activePlanetObject;
    // The surface rebuild for a planet of the map.
    std::function<void(const world::PlanetObject&)> rebuildSurfaceMarkers;
    // Where the overlay goes (the window's content item) and the device pixel ratio.
    std::function<QQuickItem*()> overlayHost;
    std::function<double()> devicePixelRatio;
};

// The drone calibration bench: a full-window overlay with its own 3D view of
// a drone between two extractors and nine sliders that edit the live drone
// calibration. "Reset" puts the defaults back without storing them;
// "Sauvegarder" stores the record, closes and rebuilds the surface so that
// the routes' drones take the new scales. The 3D scene is built 100 ms after
// opening, its models once the templates arrive; each wait checks that the
// bench is still open (and is still the same opening).
class DroneBench : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the client")

    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // [{key, label, minimum, maximum, step, decimals}] in panel order.
    Q_PROPERTY(QVariantList sliderTable READ sliderTable CONSTANT)
    // key → the live record's number, and key → its shown text.
    Q_PROPERTY(QVariantMap values READ values NOTIFY valuesChanged)
    Q_PROPERTY(QVariantMap valueTexts READ valueTexts NOTIFY valuesChanged)
    Q_PROPERTY(QString presetText READ presetText NOTIFY valuesChanged)

public:
    // Edits `live`, the calibration the routes' drones read.
    explicit DroneBench(surface::DroneCalibration& live, QObject* parent = nullptr);
    ~DroneBench() override;

    DroneBenchPorts ports;
    // The shared renderer and the engine that builds the overlay.
    void setViewHost(QQmlEngine* engine, world::RendererSlot* renderers);

    // Opens the bench (nothing when it is open already).
    void openDroneBench();

    bool isOpen() const { return m_open; }
    QVariantList sliderTable() const;
    QVariantMap values() const;
    QVariantMap valueTexts() const;
    QString presetText() const;

    // The overlay and its 3D view while open; the bench scene once built.
    QQuickItem* overlay() const;
    world::WorldView* canvas() const;
    const BenchScene* scene() const { return m_scene.get(); }
    // Delay between opening and the scene build, in milliseconds.
    static constexpr int sceneDelayMs = 100;

public slots:
    // A slider moved: the record's field takes its number, the texts and the drone follow.
    void setSliderValue(const QString& key, double value);
    // The defaults, shown and applied; nothing is stored.
    void reset();
    // Stores the record, closes, rebuilds the surface.
    void save();
    // Closes: no more frames, the view's framebuffer handed back, the scene forgotten, the overlay gone.
    void close();

signals:
    void openChanged();
    void valuesChanged();
    // The scene was built (models not yet), and its models were added.
    void sceneBuilt();
    void modelsAdded();

private:
    void buildScene(quint64 opening);
    void addModels(quint64 opening, const engine::ObjectPtr& extractor, const engine::ObjectPtr& drone);
    void attachScene();
    void dropOverlay();

    surface::DroneCalibration& m_live;
    QQmlEngine* m_engine = nullptr;
    QPointer<world::RendererSlot> m_renderers;
    bool m_open = false;
    quint64 m_opening = 0; // grows at every opening and closing
    std::unique_ptr<BenchScene> m_scene;
    QPointer<QQuickItem> m_overlay;
    QPointer<world::WorldView> m_canvas;
};

// Plugs the bench into the client: templates, storage and the surface
// rebuild through `ports`, its overlay built by `engine` and drawn with `renderers`.
void installDroneBench(DroneBench& bench, DroneBenchPorts ports, QQmlEngine& engine,
                       world::RendererSlot& renderers);

} // namespace velmora::dronebench
