/*
 * Runs the drone calibration bench: it opens the overlay, builds the scene behind its canvas,
 * applies slider values and saves or discards the view. openDroneBench creates the QML overlay
 * and, after a delay, buildScene makes the scene and asks for the model templates, whose arrival
 * leads to addModels and starts the frame loop. The calibration in m_live is the shared state that
 * sliders, texts and the drone's pose all read. Each late step carries the number of its opening
 * and gives up when that is no longer current. Closing undoes the steps in a fixed order: frames,
 * canvas, scene, overlay.
 */
#include "drone_bench.h"

#include "when_finished.h"
#include "world_view_item.h"

#include <QFutureWatcher>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>
#include <cmath>

namespace velmora::dronebench {

namespace {

const QString overlayUrl =
    QStringLiteral("qrc:/qt-project.org/imports/Velmora/DroneBench/DroneBenchOverlay.qml");
// Must equal the canvas's objectName in the QML. If it isn't found, m_canvas stays null and
// buildScene makes no scene.
const QString canvasName = QStringLiteral("drone-cal-canvas");
// Above the HUD (1) and the game notice (2), over the whole window.
constexpr qreal overlayLayer = 9999;

// A template the future gave, or null when it failed or gave none.
engine::ObjectPtr templateOf(const QFuture<engine::ObjectPtr>& future)
{
    // A future without state, a cancelled one and one that finished empty have no value to read,
    // so they are sorted out before result() is called.
    if (!future.isValid() || future.isCanceled() || future.resultCount() == 0) {
        return nullptr;
    }
    try {
        return future.result();
    } catch (...) {
        return nullptr;
    }
}

// Whatever is asked of a missing hook counts as no template.
QFuture<engine::ObjectPtr> askTemplate(const DroneBenchPorts& ports, const QString& key)
{
    if (!ports.ensureSurfaceModelTemplate) {
        // A finished future holding null lets the caller wait for both templates in the same way,
        // whether or not the hook is set.
        return QtFuture::makeReadyFuture(engine::ObjectPtr());
    }
    return ports.ensureSurfaceModelTemplate(key);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace

const BenchSlider* benchSlider(QStringView key)
{
    // An unknown key gives null, which setSliderValue relies on to ignore it.
    for (const BenchSlider& slider : benchSliders) {
        if (key.compare(slider.key) == 0) {
            return &slider;
        }
    }
    return nullptr;
}

QString benchValueText(const BenchSlider& slider, double value)
{
    return fixed(value, slider.decimals);
}

double benchSliderNumber(const BenchSlider& slider, double raw)
{
    // Infinities land on the minimum like NaN, so positive infinity does not give the maximum.
    if (!std::isfinite(raw)) {
        return slider.minimum;
    }
    // Steps count from the minimum, not from zero: with minimum 0.1 and step 0.05, a raw 0.33 is
    // 4.6 steps, rounded to 5, which gives 0.35.
    const double steps = std::round((raw - slider.minimum) / slider.step);
    // Clamping comes after snapping because the rounded step can overshoot: from 0 to 1 in steps
    // of 0.4, a raw 1 snaps to 1.2 and is brought back to 1.
    const double snapped = std::clamp(slider.minimum + steps * slider.step, slider.minimum, slider.maximum);
    // Removes the binary residue of the multiplication, so that 0.30000000000000004 is stored as
    // 0.3 at two decimals.
    const double scale = std::pow(10.0, slider.decimals);
    return std::round(snapped * scale) / scale;
}

QString benchPresetText(const surface::DroneCalibration& c)
{
    // Only the text is rounded. Angles show no decimals, so 12.4 reads as 12 while the calibration
    // keeps its value.
    return QStringLiteral("SCALE %1 %2 %3  ROT %4 %5 %6  OFF %7 %8 %9")
        .arg(fixed(c.scaleX, 2), fixed(c.scaleY, 2), fixed(c.scaleZ, 2), fixed(c.rotXDeg, 0),
             fixed(c.rotYDeg, 0), fixed(c.rotZDeg, 0), fixed(c.offsetX, 2), fixed(c.offsetY, 2),
             fixed(c.offsetZ, 2));
}

DroneBench::DroneBench(surface::DroneCalibration& live, QObject* parent) : QObject(parent), m_live(live)
{}

DroneBench::~DroneBench()
{
    m_open = false;
    // The canvas holds callbacks that capture this object, so they are taken away before the
    // overlay, and the canvas inside it, is deleted.
    if (m_canvas) {
        m_canvas->setScene(nullptr, {});
    }
    delete m_overlay.data();
}

void DroneBench::setViewHost(QQmlEngine* engine, world::RendererSlot* renderers)
{
    m_engine = engine;
    m_renderers = renderers;
}

QVariantList DroneBench::sliderTable() const
{
    QVariantList table;
    for (const BenchSlider& slider : benchSliders) {
        table.append(QVariantMap{{QStringLiteral("key"), QString(slider.key)},
                                 {QStringLiteral("label"), QString(slider.label)},
                                 {QStringLiteral("minimum"), slider.minimum},
                                 {QStringLiteral("maximum"), slider.maximum},
                                 {QStringLiteral("step"), slider.step},
                                 {QStringLiteral("decimals"), slider.decimals}});
    }
    return table;
}

QVariantMap DroneBench::values() const
{
    QVariantMap values;
    for (const BenchSlider& slider : benchSliders) {
        // `field` is a pointer to a member, so the slider table alone decides which calibration
        // number belongs to which key.
        values.insert(QString(slider.key), m_live.*slider.field);
    }
    return values;
}

QVariantMap DroneBench::valueTexts() const
{
    QVariantMap texts;
    for (const BenchSlider& slider : benchSliders) {
        texts.insert(QString(slider.key), benchValueText(slider, m_live.*slider.field));
    }
    return texts;
}

QString DroneBench::presetText() const
{
    return benchPresetText(m_live);
}

QQuickItem* DroneBench::overlay() const
{
    return m_overlay;
}

world::WorldView* DroneBench::canvas() const
{
    return m_canvas;
}

void DroneBench::openDroneBench()
{
    // A second press while open would stack a second bench over the first.
    if (m_open) {
        return;
    }
    m_open = true;
    // close() also raises this number. If one opening gets 1, closing makes it 2 and reopening 3,
    // so a timer or template answer still carrying 1 cannot touch the new bench.
    const quint64 opening = ++m_opening;
    emit openChanged();

    QQuickItem* host = ports.overlayHost ? ports.overlayHost() : nullptr;
    if (host && m_engine) {
        QQmlComponent component(m_engine, QUrl(overlayUrl));
        // The bench is handed over as an initial property, so the overlay's bindings find it when
        // they are first evaluated.
        QObject* made =
            component.createWithInitialProperties({{QStringLiteral("bench"), QVariant::fromValue(this)}});
        m_overlay = qobject_cast<QQuickItem*>(made);
        // Covers both a failed creation and a root that is not an item. The bench stays open
        // without a view, and close() still works.
        if (!m_overlay) {
            qWarning("drone bench: %s", qPrintable(component.errorString().simplified()));
            delete made;
        } else {
            // Two parents are needed: the QObject parent owns the overlay's lifetime, the parent
            // item puts it on screen.
            m_overlay->setParent(host);
            m_overlay->setParentItem(host);
            m_overlay->setZ(overlayLayer);
            m_canvas = m_overlay->findChild<world::WorldView*>(canvasName);
            if (m_canvas) {
                m_canvas->setRendererSlot(m_renderers);
            }
        }
    }
    emit valuesChanged();
    // With this object as context, the timer does not fire once the bench is destroyed.
    QTimer::singleShot(sceneDelayMs, this, [this, opening] { buildScene(opening); });
}

void DroneBench::buildScene(quint64 opening)
{
    if (!m_open || opening != m_opening || !m_canvas) {
        return;
    }
    const QSize viewSize = m_canvas->size().toSize();
    const double ratio = ports.devicePixelRatio ? ports.devicePixelRatio() : 1.0;
    m_scene = makeBenchScene(viewSize, ratio);
    // The scene is attached before any model is there. `looping` is still false, so the `running`
    // hook answers no until addModels.
    attachScene();
    emit sceneBuilt();

    // Both templates at once; the models wait for both.
    const QFuture<engine::ObjectPtr> extractor = askTemplate(ports, QStringLiteral("extractor"));
    // The second request does not wait for the first. If one of them fails, templateOf turns it
    // into null and the other model is still shown.
    const QFuture<engine::ObjectPtr> drone = askTemplate(ports, QStringLiteral("drone"));
    QList<QFuture<engine::ObjectPtr>> both{extractor, drone};
    whenFinished(this, QtFuture::whenAll(both.begin(), both.end()), [this, opening, extractor, drone] {
        addModels(opening, templateOf(extractor), templateOf(drone));
    });
}

void DroneBench::addModels(quint64 opening, const engine::ObjectPtr& extractor,
                           const engine::ObjectPtr& drone)
{
    if (!m_open || opening != m_opening || !m_scene) {
        return;
    }
    // m_live is read now, not when the templates were requested, so sliders moved during loading
    // already count.
    addBenchModels(*m_scene, extractor, drone, m_live);
    // The bench's frame loop: every display frame while open.
    m_scene->looping = true;
    if (m_canvas) {
        m_canvas->requestFrame();
    }
    emit modelsAdded();
}

void DroneBench::attachScene()
{
    if (!m_canvas) {
        return;
    }
    // The advance, needsDraw, drawSettings and render hooks use m_scene without a test. That is
    // why close() must detach the view before it resets the scene; the resize and input hooks test
    // for themselves.
    world::ViewScene view;
    view.running = [this] { return m_open && m_scene && m_scene->looping; };
    view.advance = [this](double, double) { advanceBench(*m_scene); };
    view.needsDraw = [this] { return benchNeedsDraw(*m_scene); };
    view.drawSettings = [this] { return m_scene->draw; };
    view.render = [this](engine::Renderer& renderer) { renderBench(*m_scene, renderer); };
    view.resize = [this](QSize size) {
        if (m_scene) {
            resizeBench(*m_scene, size);
        }
    };
    view.pointerPress = [this](engine::PointerButton button, QPointF pos) {
        if (m_scene) {
            benchPointerPress(*m_scene, button, pos);
        }
    };
    view.pointerMove = [this](QPointF pos) {
        if (m_scene) {
            benchPointerMove(*m_scene, pos);
        }
    };
    view.pointerRelease = [this](engine::PointerButton button, QPointF pos, bool) {
        if (m_scene) {
            benchPointerRelease(*m_scene, button, pos);
        }
    };
    view.wheel = [this](double deltaY) {
        if (m_scene) {
            benchWheel(*m_scene, deltaY);
        }
    };
    view.publishesGlass = false;
    m_canvas->setScene(this, std::move(view));
}

void DroneBench::setSliderValue(const QString& key, double value)
{
    const BenchSlider* slider = benchSlider(key);
    if (!slider) {
        return;
    }
    // The stored value is the snapped one, so a view that reads back after valuesChanged may get a
    // slightly different number than it sent.
    m_live.*slider->field = benchSliderNumber(*slider, value);
    // Before the scene exists the value is only stored; addModels poses the drone with it later.
    if (m_scene) {
        setBenchCalibration(*m_scene, m_live);
    }
    emit valuesChanged();
}

void DroneBench::reset()
{
    // Restores the default of each field, not only those with a slider. Nothing is written through
    // the save hook until save().
    m_live = surface::DroneCalibration{};
    if (m_scene) {
        setBenchCalibration(*m_scene, m_live);
    }
    emit valuesChanged();
}

void DroneBench::save()
{
    // Saving comes first, so the markers rebuilt at the end come after the new calibration has
    // been handed over. close() on its own neither saves nor takes back changed values.
    if (ports.saveDroneCalibration) {
        ports.saveDroneCalibration(m_live);
    }
    close();
    const world::PlanetObject* planet = ports.activePlanetObject ? ports.activePlanetObject() : nullptr;
    if (planet && ports.rebuildSurfaceMarkers) {
        ports.rebuildSurfaceMarkers(*planet);
    }
}

void DroneBench::close()
{
    if (!m_open) {
        return;
    }
    // 1. No more frames; a scene build or template answer still on its way finds the bench closed.
    m_open = false;
    ++m_opening;
    if (m_scene) {
        m_scene->looping = false;
    }
    // 2. The view lets go of the scene and hands its framebuffer back.
    if (m_canvas) {
        m_canvas->setScene(nullptr, {});
    }
    // 3. The copies share their templates' geometry and materials: dropping them releases none of it.
    m_scene.reset();
    // 4. The overlay goes.
    dropOverlay();
    // Sent last, when scene and overlay are already let go, so a handler may open the bench again
    // at once.
    emit openChanged();
}

void DroneBench::dropOverlay()
{
    m_canvas = nullptr;
    if (m_overlay) {
        // The close and save buttons call in here: their handlers finish first.
        m_overlay->setVisible(false);
        // The overlay lives on until the event loop deletes it, so it is hidden and taken out of
        // the window now.
        m_overlay->setParentItem(nullptr);
        m_overlay->deleteLater();
    }
    // Cleared by hand because deleteLater leaves the object alive for a while, and overlay() must
    // not return it any more.
    m_overlay = nullptr;
}

void installDroneBench(DroneBench& bench, DroneBenchPorts ports, QQmlEngine& engine,
                       world::RendererSlot& renderers)
{
    bench.ports = std::move(ports);
    // Only the addresses are kept, so the engine and the renderer slot must outlive their use by
    // the bench. Both have to be set before the first opening, or no overlay is made.
    bench.setViewHost(&engine, &renderers);
}

} // namespace velmora::dronebench
