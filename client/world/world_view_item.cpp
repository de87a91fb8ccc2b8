// clang-format off
// epoxy must come before any header that pulls in the system GL headers.
#include <epoxy/gl.h>
// clang-format on

#include "world_view_item.h"

#include "engine/gl/gl_renderer.h"
#include "system_view.h"

#include <QQuickWindow>
#include <QRunnable>
#include <QSGRendererInterface>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <algorithm>
#include <cmath>

namespace velmora::world {

QQuickItem* pointerTargetAt(QQuickItem* item, QPointF scenePos)
{
    if (!item || !item->isVisible() || !item->isEnabled()) {
        return nullptr;
    }
    const QPointF local = item->mapFromScene(scenePos);
    if (item->clip() && !item->contains(local)) {
        return nullptr;
    }
    // Children in paint order, the last drawn on top: z first, then the order of making.
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QQuickItem* hit = pointerTargetAt(*child, scenePos)) {
            return hit;
        }
    }
    return item->acceptedMouseButtons() != Qt::NoButton && item->contains(local) ? item : nullptr;
}

namespace {
int liveTargetSets = 0;
}

// The GL objects of one view: the single-sampled target the renderer
// resolves into, and the upright copy of its blurred frame.
struct GlTargets
{
    GLuint fbo = 0;
    GLuint color = 0;
    QSize size;
    GLuint glassFbo = 0;
    GLuint glassTexture = 0;
    QSize glassSize;

    GlTargets() { ++liveTargetSets; }
    GlTargets(const GlTargets&) = delete;
    GlTargets& operator=(const GlTargets&) = delete;
    // Needs the context current.
    ~GlTargets()
    {
        --liveTargetSets;
        deleteTarget(fbo, color);
        deleteTarget(glassFbo, glassTexture);
    }

    static void deleteTarget(GLuint& framebuffer, GLuint& texture)
    {
        if (framebuffer != 0) {
            glDeleteFramebuffers(1, &framebuffer);
        }
        if (texture != 0) {
            glDeleteTextures(1, &texture);
        }
        framebuffer = 0;
        texture = 0;
    }

    // An RGBA8 texture with a framebuffer around it; keeps the caller's bindings.
    static void makeTarget(GLuint& framebuffer, GLuint& texture, QSize size)
    {
        deleteTarget(framebuffer, texture);
        GLint previousTexture = 0;
        GLint previousFbo = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    }

    // Copies the blurred frame upside down, so that its first row is the top
    // of the view as texture consumers of the scene graph expect.
    bool copyGlass(engine::GlRenderer& source)
    {
        const QSize blurSize(source.blurWidth(), source.blurHeight());
        if (source.blurTexture() == 0 || blurSize.isEmpty()) {
            return false;
        }
        bool recreated = false;
        if (glassSize != blurSize || glassTexture == 0) {
            makeTarget(glassFbo, glassTexture, blurSize);
            glassSize = blurSize;
            recreated = true;
        }
        source.copyBlur(glassFbo, true);
        return recreated;
    }
};

namespace {

// Deletes a view's GL objects at the window's next frame, when its context is
// current; if the window never draws again they are left to the context's end.
class ReleaseJob : public QRunnable
{
public:
    ReleaseJob(QQuickWindow* window, std::unique_ptr<GlTargets> targets)
        : m_window(window), m_targets(std::move(targets))
    {}
    ~ReleaseJob() override { (void)m_targets.release(); }
    void run() override
    {
        if (m_window) {
            m_window->beginExternalCommands();
        }
        m_targets.reset();
        if (m_window) {
            m_window->endExternalCommands();
        }
    }

private:
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<GlTargets> m_targets;
};

engine::PointerButton pointerButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton:
        return engine::PointerButton::Secondary;
    case Qt::MiddleButton:
        return engine::PointerButton::Middle;
    default:
        return engine::PointerButton::Primary;
    }
}

} // namespace

namespace {

// A renderer drawing the world view: its frosted copy on, with the sample
// count the context affords; null (and a warning) when GL is unusable.
std::unique_ptr<engine::GlRenderer> makeRenderer()
{
    try {
        auto renderer = std::make_unique<engine::GlRenderer>(engine::GlRenderer::preferredSamples());
        // The panels' frosted glass: a 22 px blur of the scene, made on an
        // eighth-size copy (cheaper than a quarter-size one with fewer passes).
        renderer->blurEnabled = true;
        renderer->blurDownsample = 8;
        renderer->blurIterations = 3;
        return renderer;
    } catch (const std::exception& error) {
        qWarning("3D view unavailable: %s", error.what());
        return nullptr;
    }
}

} // namespace

RendererSlot::RendererSlot(QObject* parent) : QObject(parent)
{}

RendererSlot::~RendererSlot()
{
    // Without the context nothing can be deleted; the context takes it all along.
    (void)m_renderer.release();
}

engine::GlRenderer* RendererSlot::renderer()
{
    if (!m_renderer && !m_unusable) {
        m_renderer = makeRenderer();
        m_unusable = !m_renderer;
        if (m_renderer) {
            m_renderer->setProgramBinaryStore(m_programStore);
        }
    }
    return m_renderer.get();
}

void RendererSlot::attach(QQuickWindow* window)
{
    if (m_window == window) {
        return;
    }
    disconnect(m_invalidated);
    m_window = window;
    if (window) {
        m_invalidated = connect(window, &QQuickWindow::sceneGraphInvalidated, this, &RendererSlot::release,
                                Qt::DirectConnection);
    }
}

void RendererSlot::prepare(QQuickWindow* window, std::shared_ptr<engine::Object3D> sample)
{
    if (!window || m_renderer || m_unusable) {
        return;
    }
    attach(window);
    disconnect(m_pendingPrepare);
    m_pendingPrepare = connect(
        window, &QQuickWindow::beforeRendering, this,
        [this, window, sample = std::move(sample)] {
            disconnect(m_pendingPrepare);
            if (m_renderer || m_unusable) {
                return;
            }
            window->beginExternalCommands();
            if (engine::GlRenderer* fresh = renderer()) {
                fresh->warmUp(sample.get());
            }
            window->endExternalCommands();
        },
        Qt::DirectConnection);
    window->update();
}

void RendererSlot::release()
{
    m_renderer.reset();
}

void GlassProvider::setTexture(std::unique_ptr<QSGTexture> texture)
{
    // The copy is a fraction of the window's size: panels magnify it, and
    // nearest sampling would show its texels as blocks.
    if (texture) {
        texture->setFiltering(QSGTexture::Linear);
    }
    m_texture = std::move(texture);
    emit textureChanged();
}

WorldGlass::WorldGlass(QQuickItem* parent) : QQuickItem(parent), m_provider(std::make_unique<GlassProvider>())
{}

WorldGlass::~WorldGlass() = default;

QSGTextureProvider* WorldGlass::textureProvider() const
{
    return m_provider.get();
}

void WorldGlass::releaseTexture()
{
    m_provider->setTexture(nullptr);
}

WorldView::WorldView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    m_glass = new WorldGlass(this);
    m_glass->setObjectName(QStringLiteral("world-glass"));
    m_clock.start();
    m_unfocusedFrame.setSingleShot(true);
    m_unfocusedFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_unfocusedFrame, &QTimer::timeout, this, &WorldView::requestFrame);
}

WorldView::~WorldView()
{
    scheduleGlRelease();
    (void)m_gl.release(); // no window: its context took the objects with it
}

int WorldView::liveGlTargets()
{
    return liveTargetSets;
}

void WorldView::scheduleGlRelease()
{
    m_glass->releaseTexture();
    m_shownTexture = 0;
    m_shownSize = {};
    if (m_gl && m_window) {
        // Deleted at the window's next frame, where its context is current.
        m_window->scheduleRenderJob(new ReleaseJob(m_window, std::move(m_gl)),
                                    QQuickWindow::BeforeRenderingStage);
        m_window->update();
    }
}

void WorldView::setSystemView(SystemView* view)
{
    if (!view) {
        setScene(nullptr, {});
        return;
    }
    ViewScene scene;
    scene.running = [view] { return view->hasScene() && view->context().animRequested; };
    scene.advance = [view](double dt, double elapsed) { view->advanceFrame(dt, elapsed); };
    scene.drawSettings = [view] { return view->drawSettings(); };
    scene.render = [view](engine::Renderer& renderer) { view->renderFrame(renderer); };
    scene.resize = [view](QSize size) { view->resize(size); };
    scene.pointerPress = [view](engine::PointerButton button, QPointF pos) {
        view->pointerPress(button, pos);
    };
    scene.pointerMove = [view](QPointF pos) { view->pointerMove(pos); };
    scene.pointerRelease = [view](engine::PointerButton button, QPointF pos, bool overArea) {
        view->pointerRelease(button, pos, overArea);
    };
    scene.wheel = [view](double deltaY) { view->wheel(deltaY); };
    scene.publishesGlass = true;
    setScene(view, std::move(scene));
    connect(view, &SystemView::redrawNeeded, this, &WorldView::requestFrame);
}

void WorldView::setScene(QObject* owner, ViewScene scene)
{
    if (m_owner) {
        disconnect(m_owner, nullptr, this, nullptr);
    }
    m_owner = owner;
    m_scene = owner ? std::move(scene) : ViewScene{};
    if (owner) {
        // Entries that call into a logic that is gone must never run.
        connect(owner, &QObject::destroyed, this, [this] {
            m_scene = {};
            m_owner = nullptr;
        });
        if (m_scene.resize) {
            m_scene.resize(size().toSize());
        }
    }
    m_lastFrameNs = -1;
    requestFrame();
}

void WorldView::requestFrame()
{
    if (m_window) {
        m_window->update();
    }
}

void WorldView::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        attachToWindow(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void WorldView::attachToWindow(QQuickWindow* window)
{
    if (m_window == window) {
        return;
    }
    if (m_window) {
        disconnect(m_renderConnection);
        disconnect(m_invalidateConnection);
        disconnect(m_activeConnection);
        m_unfocusedFrame.stop();
        // The targets belong to the old window's context: hand them back to
        // it now. A view whose game screen goes leaves its window before it
        // is deleted, and its targets (a whole frame's worth of memory) used
        // to stay behind.
        scheduleGlRelease();
    }
    m_window = window;
    if (!window) {
        return;
    }
    // The basic render loop draws on this (the UI) thread, so the frame's
    // scene work and GL calls happen here, between two event batches.
    m_renderConnection =
        connect(window, &QQuickWindow::beforeRendering, this, &WorldView::renderFrame, Qt::DirectConnection);
    m_invalidateConnection = connect(window, &QQuickWindow::sceneGraphInvalidated, this,
                                     &WorldView::releaseGl, Qt::DirectConnection);
    // Coming back to the window brings the full rate back at once.
    m_activeConnection = connect(window, &QWindow::activeChanged, this, [this] {
        if (!m_window || !m_window->isActive()) {
            return;
        }
        m_focusSeen = true;
        if (m_unfocusedFrame.isActive()) {
            m_unfocusedFrame.stop();
            requestFrame();
        }
    });
    m_focusSeen = window->isActive();
}

void WorldView::releaseGl()
{
    m_glass->releaseTexture();
    m_gl.reset();
    m_shownTexture = 0;
    m_shownSize = {};
}

void WorldView::renderFrame()
{
    if (!m_owner || !m_window || !m_scene.running || !m_scene.running() || !m_scene.render ||
        !m_scene.drawSettings) {
        return;
    }
    // 1. Frame time and elapsed time.
    const qint64 now = m_clock.nsecsElapsed();
    if (lookingElsewhere() && m_lastFrameNs >= 0 &&
        now - m_lastFrameNs < 1'000'000'000 / unfocusedFramesPerSecond) {
        // Something else in the window asked for this frame (the HUD, say):
        // the scene keeps its last picture until its own turn comes.
        continueLoop();
        return;
    }
    double dt = m_lastFrameNs < 0 ? 0.0 : static_cast<double>(now - m_lastFrameNs) / 1e9;
    if (dt > longestFrameStep) {
        // The window drew nothing for a while (minimised, hidden, covered):
        // the scene resumes where it stood rather than leaping ahead.
        dt = 0.0;
    }
    m_lastFrameNs = now;
    if (m_scene.advance) {
        m_scene.advance(dt, static_cast<double>(now) / 1e9);
    }

    if (m_scene.needsDraw && m_gl && m_gl->fbo != 0 && !m_scene.needsDraw()) {
        // Nothing changed: the last frame stays, the loop goes on.
        continueLoop();
        return;
    }

    const DrawSettings draw = m_scene.drawSettings();
    const QSize pixels(std::max(1, static_cast<int>(std::lround(draw.size.width() * draw.pixelRatio))),
                       std::max(1, static_cast<int>(std::lround(draw.size.height() * draw.pixelRatio))));

    m_window->beginExternalCommands();
    if (!m_gl) {
        m_gl = std::make_unique<GlTargets>();
    }
    engine::GlRenderer* drawing = nullptr;
    if (m_slot) {
        m_slot->attach(m_window);
        drawing = m_slot->renderer();
    }
    if (!drawing) {
        m_window->endExternalCommands();
        return;
    }
    if (m_gl->size != pixels || m_gl->fbo == 0) {
        GlTargets::makeTarget(m_gl->fbo, m_gl->color, pixels);
        m_gl->size = pixels;
        m_textureChanged = true;
    }
    engine::GlRenderer& renderer = *drawing;
    // The renderer serves every view: only the view that publishes the
    // frosted copy pays for the blur.
    const bool blurKept = renderer.blurEnabled;
    renderer.blurEnabled = m_scene.publishesGlass;
    renderer.setSize(pixels.width(), pixels.height());
    renderer.beginFrame(m_gl->fbo, pixels.width(), pixels.height());
    m_scene.render(renderer);
    renderer.endFrame();
    renderer.blurEnabled = blurKept;
    const bool glassRecreated = m_scene.publishesGlass && m_gl->copyGlass(renderer);
    m_window->endExternalCommands();

    if (glassRecreated) {
        m_glass->provider()->setTexture(std::unique_ptr<QSGTexture>(
            QNativeInterface::QSGOpenGLTexture::fromNative(m_gl->glassTexture, m_window, m_gl->glassSize)));
    }
    if (m_textureChanged) {
        update();
    }
    ++m_framesDrawn;
    emit frameDrawn();
    // The loop goes on while the scene lives.
    continueLoop();
}

bool WorldView::lookingElsewhere() const
{
    // A window that never had the focus (no window manager, a kiosk, a test
    // display) is not one the player left: it keeps the full rate.
    return m_focusSeen && !m_window->isActive();
}

void WorldView::continueLoop()
{
    if (!lookingElsewhere()) {
        m_window->update();
        return;
    }
    if (m_unfocusedFrame.isActive()) {
        return;
    }
    // Counted from the start of the frame just drawn, so that the rate holds
    // whatever the frame cost.
    constexpr qint64 interval = 1'000'000'000 / unfocusedFramesPerSecond;
    const qint64 spent = m_clock.nsecsElapsed() - m_lastFrameNs;
    m_unfocusedFrame.start(static_cast<int>(std::max<qint64>(0, interval - spent) / 1'000'000));
}

QSGNode* WorldView::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    if (!m_gl || m_gl->color == 0 || !window()) {
        delete node;
        m_shownTexture = 0;
        return nullptr;
    }
    auto* textureNode = static_cast<QSGSimpleTextureNode*>(node);
    if (!textureNode) {
        textureNode = new QSGSimpleTextureNode;
        textureNode->setOwnsTexture(true);
        // GL framebuffers store the bottom row first.
        textureNode->setTextureCoordinatesTransform(QSGSimpleTextureNode::MirrorVertically);
        textureNode->setFiltering(QSGTexture::Linear);
    }
    if (m_shownTexture != m_gl->color || m_shownSize != m_gl->size || !textureNode->texture()) {
        textureNode->setTexture(
            QNativeInterface::QSGOpenGLTexture::fromNative(m_gl->color, window(), m_gl->size));
        m_shownTexture = m_gl->color;
        m_shownSize = m_gl->size;
    }
    m_textureChanged = false;
    textureNode->setRect(boundingRect());
    return textureNode;
}

void WorldView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_glass->setSize(newGeometry.size());
    if (m_scene.resize && newGeometry.size() != oldGeometry.size()) {
        m_scene.resize(newGeometry.size().toSize());
    }
    update();
}

void WorldView::mousePressEvent(QMouseEvent* event)
{
    if (m_scene.pointerPress) {
        m_scene.pointerPress(pointerButton(event->button()), event->position());
    }
    event->accept();
}

void WorldView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_scene.pointerMove) {
        m_scene.pointerMove(event->position());
    }
}

void WorldView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_scene.pointerRelease) {
        // A release counts as over the drawing area only where nothing drawn
        // above it (a HUD panel, say) would have taken a press itself.
        const bool overArea = contains(event->position()) && window() &&
                              pointerTargetAt(window()->contentItem(), event->scenePosition()) == this;
        m_scene.pointerRelease(pointerButton(event->button()), event->position(), overArea);
    }
}

void WorldView::hoverMoveEvent(QHoverEvent* event)
{
    if (m_scene.pointerMove) {
        m_scene.pointerMove(event->position());
    }
}

void WorldView::wheelEvent(QWheelEvent* event)
{
    if (m_scene.wheel) {
        // Browser convention: positive when the wheel turns toward the user.
        m_scene.wheel(-event->angleDelta().y());
    }
    event->accept();
}

} // namespace velmora::world
