#pragma once

#include "engine/controls/pointer.h"
#include "engine/gl/gl_programs.h"
#include "system_view.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>
#include <QQuickItem>
#include <QSGTextureProvider>
#include <functional>
#include <memory>

namespace velmora::engine {
class GlRenderer;
class Renderer;
} // namespace velmora::engine

namespace velmora::world {

struct GlTargets;

// What a WorldView draws and feeds: one scene's frame steps, its drawing and
// its input. Any entry may be empty; without `running` nothing is drawn.
struct ViewScene
{
    // Frames are wanted: the scene exists and its frame loop runs.
    std::function<bool()> running;
    // The frame's steps before drawing (frame time and elapsed time in seconds).
    std::function<void(double dt, double elapsed)> advance;
    // Whether this frame must be drawn; without it every frame is. A frame
    // not drawn leaves the last one shown.
    std::function<bool()> needsDraw;
    // The drawing size in logical pixels and the pixel ratio.
    std::function<DrawSettings()> drawSettings;
    // Draws the frame, inside the renderer's frame.
    std::function<void(engine::Renderer&)> render;
    // The item changed size (logical pixels).
    std::function<void(QSize)> resize;
    // Pointer input in pixels from the item's top left.
    std::function<void(engine::PointerButton, QPointF)> pointerPress;
    std::function<void(QPointF)> pointerMove;
    std::function<void(engine::PointerButton, QPointF, bool overArea)> pointerRelease;
    // Wheel turns, positive toward the user.
    std::function<void(double deltaY)> wheel;
    // Whether the frame's blurred copy is made and published for the HUD's frosted panels.
    bool publishesGlass = false;
};

// The 3D views' GL renderer, kept from one scene to the next so that what the
// driver set up for one serves the next, and made ready before the first
// scene arrives (a software rasterizer spends a quarter second on that).
class RendererSlot : public QObject
{
    Q_OBJECT

public:
    explicit RendererSlot(QObject* parent = nullptr);
    ~RendererSlot() override;

    // The renderer, made on first use; null when the context cannot draw the
    // 3D view (warned once). Needs the window's context current.
    engine::GlRenderer* renderer();
    // Makes the renderer and runs its warm-up at the window's next frame,
    // with `sample` (the looks the first scene will draw) if given.
    void prepare(QQuickWindow* window, std::shared_ptr<engine::Object3D> sample = {});
    // The window whose context the renderer lives in; it is dropped with
    // that window's scene graph.
    void attach(QQuickWindow* window);
    // The renderer if one exists, without making one.
    const engine::GlRenderer* existing() const { return m_renderer.get(); }
    // Where the renderer keeps its programs between runs (see
    // program_files.h); set before the renderer is made.
    void setProgramStore(engine::gl::ProgramBinaryStore store) { m_programStore = std::move(store); }

private:
    void release(); // context current

    std::unique_ptr<engine::GlRenderer> m_renderer;
    engine::gl::ProgramBinaryStore m_programStore;
    bool m_unusable = false;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_invalidated;
    QMetaObject::Connection m_pendingPrepare;
};

// Hands the blurred, downsampled copy of the last 3D frame to the scene
// graph (the HUD's frosted panels sample it through Theme.backdrop).
class GlassProvider : public QSGTextureProvider
{
    Q_OBJECT

public:
    QSGTexture* texture() const override { return m_texture.get(); }
    void setTexture(std::unique_ptr<QSGTexture> texture);

private:
    std::unique_ptr<QSGTexture> m_texture;
};

// An item without contents of its own whose texture provider is the glass
// copy; it covers the view so that panels can map themselves onto it.
class WorldGlass : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by WorldView")

public:
    explicit WorldGlass(QQuickItem* parent = nullptr);
    ~WorldGlass() override;
    bool isTextureProvider() const override { return true; }
    QSGTextureProvider* textureProvider() const override;
    GlassProvider* provider() const { return m_provider.get(); }
    // Drops the provider's texture (context going away).
    void releaseTexture();

private:
    std::unique_ptr<GlassProvider> m_provider;
};

// The item that would take a press at `scenePos` among `item` and its
// descendants (the topmost enabled, visible one accepting mouse buttons), or null.
QQuickItem* pointerTargetAt(QQuickItem* item, QPointF scenePos);

// A 3D drawing area: renders a scene with the shared renderer into a
// framebuffer of its own on the UI thread once per frame (Qt Quick's basic
// loop), shows it, and passes pointer, wheel and size changes to the scene's
// logic. The star-system map is one; the drone calibration bench another.
// Leaving the window (or going) hands the framebuffer back to the context.
class WorldView : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The blurred frame as a texture provider, for Theme.backdrop.
    Q_PROPERTY(QQuickItem* glass READ glass CONSTANT)
    // Frames drawn so far (tests wait on it).
    Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY frameDrawn)

public:
    // While the window is not the active one the scene moves on at this
    // many frames a second at most: the player is looking elsewhere.
    static constexpr int unfocusedFramesPerSecond = 20;
    // A gap between two frames longer than this is a pause (a hidden or
    // minimised window draws nothing), not time the scene should jump over.
    static constexpr double longestFrameStep = 0.25;

    explicit WorldView(QQuickItem* parent = nullptr);
    ~WorldView() override;

    // The map's logic: drawn with the frosted copy published, redrawn when
    // it asks. It must outlive the item or be cleared first.
    void setSystemView(SystemView* view);
    // Any scene, whose entries may be called while `owner` lives; a null
    // owner (or its end) leaves the item drawing nothing.
    void setScene(QObject* owner, ViewScene scene);
    // Where the renderer lives; the item draws nothing without one.
    void setRendererSlot(RendererSlot* slot) { m_slot = slot; }
    QQuickItem* glass() const { return m_glass; }
    int framesDrawn() const { return m_framesDrawn; }
    // Sets of GL targets (a frame and its blurred copy) alive in every view (a leak check).
    static int liveGlTargets();
    // Whether this item holds GL targets right now.
    bool holdsGlTargets() const { return m_gl != nullptr; }

public slots:
    // Asks the window for a frame.
    void requestFrame();

signals:
    void frameDrawn();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void attachToWindow(QQuickWindow* window);
    void renderFrame();
    // Asks for the next frame of the running loop: at once while the window
    // is active, else no sooner than the unfocused rate allows.
    void continueLoop();
    // Whether the player moved to another window after using this one.
    bool lookingElsewhere() const;
    void releaseGl(); // context current
    // Hands the targets to the window's next frame for deletion.
    void scheduleGlRelease();

    QPointer<QObject> m_owner; // the scene's entries are valid while it lives
    ViewScene m_scene;
    QPointer<RendererSlot> m_slot;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_renderConnection;
    QMetaObject::Connection m_invalidateConnection;
    QMetaObject::Connection m_activeConnection;
    QTimer m_unfocusedFrame; // holds the next frame back while the window is inactive
    bool m_focusSeen = false; // the window has had the focus at least once
    WorldGlass* m_glass = nullptr;
    std::unique_ptr<GlTargets> m_gl;
    unsigned m_shownTexture = 0; // the texture the paint node wraps
    QSize m_shownSize;
    bool m_textureChanged = false;
    QElapsedTimer m_clock;
    qint64 m_lastFrameNs = -1;
    int m_framesDrawn = 0;
};

} // namespace velmora::world
