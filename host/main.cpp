// The Velmora executable: opens the main window, hands the client its
// resources and runs the event loop on the one UI thread.

#include "account_flow.h"
#include "api_base.h"
#include "api_client.h"
#include "app_icon.h"
#include "app_metadata.h"
#include "credential_store.h"
#include "fonts.h"
#include "game_notice.h"
#include "host_facts.h"
#include "hud_frame.h"
#include "hud_port.h"
#include "localizer.h"
#include "logging.h"
#include "realtime_channel.h"
#include "resource_store.h"
#include "tutorial.h"
#include "velmora_resources.h"
#include "world_map.h"

#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QOpenGLContext>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

namespace {

[[noreturn]] void fail(const char* message)
{
    std::fprintf(stderr, "velmora: %s\n", message);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

// Our renderer needs OpenGL 3.3 core; Qt Quick draws with the same context.
QSurfaceFormat surfaceFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setAlphaBufferSize(8);
    return format;
}

bool haveDisplay()
{
#if defined(Q_OS_LINUX)
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Builds one of the HUD's window-wide layers above the client's screens.
std::unique_ptr<QObject> createOverlay(QQmlEngine& engine, const QString& file, const QVariantMap& properties,
                                       QQuickWindow* window, qreal z)
{
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/") + file));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (!item) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(component.errorString().simplified()));
        fail("the main window could not be built");
    }
    item->setParentItem(window->contentItem());
    item->setZ(z);
    return made;
}

ResourceStore openResources()
{
    const QString directory = qEnvironmentVariable("VELMORA_RESOURCE_DIR");
    if (!directory.isEmpty()) {
        return ResourceStore::fromDirectory(directory);
    }
    std::optional<ResourceStore> store = ResourceStore::fromPack(velmoraResourcePack());
    if (!store) {
        fail("the embedded resources are damaged");
    }
    return std::move(*store);
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();

    // One UI thread for QML, network continuations, timers and our GL work:
    // both must be fixed before the application object exists.
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat::setDefaultFormat(surfaceFormat());
    qSetMessagePattern(QString::fromLatin1(velmora::logMessagePattern));

    if (!haveDisplay()) {
        fail("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(velmora::app::productName));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(velmora::app::productName));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(velmora::app::version));
    QGuiApplication::setOrganizationName(QString::fromLatin1(velmora::app::organizationName));
    QGuiApplication::setOrganizationDomain(QString::fromLatin1(velmora::app::organizationDomain));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(velmora::app::applicationId));

    QGuiApplication::setFont(QFont(QStringLiteral("sans-serif")));

    const ResourceStore resources = openResources();

    velmora::registerAppFonts(resources);
    QIcon icon;
    for (const QImage& image : velmora::appIconImages(resources)) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    QGuiApplication::setWindowIcon(icon);

    const HostFacts facts = HostFacts::fromEnvironment();

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("qvRuntime"), facts.runtimeRecord());
    engine.rootContext()->setContextProperty(
        QStringLiteral("velmoraHost"),
        QVariantMap{{QStringLiteral("insideDesktopHost"), facts.insideDesktopHost},
                    {QStringLiteral("version"), QString::fromLatin1(velmora::app::version)}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { fail("the main window could not be built"); });
    engine.load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Host/Main.qml")));

    auto* window = engine.rootObjects().isEmpty()
                       ? nullptr
                       : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window) {
        fail("the main window could not be built");
    }
    // Without a connection here Qt would abort on a missing context; with it
    // we leave with one clear line instead. A context older than 3.3 core
    // cannot run our renderer, so it counts as missing.
    QObject::connect(window, &QQuickWindow::sceneGraphError, &app,
                     [](QQuickWindow::SceneGraphError, const QString& message) {
                         std::fprintf(stderr, "velmora: no OpenGL context could be created: %s\n",
                                      qPrintable(message.simplified()));
                         std::exit(EXIT_FAILURE);
                     });
    QObject::connect(
        window, &QQuickWindow::sceneGraphInitialized, &app,
        [] {
            const QOpenGLContext* context = QOpenGLContext::currentContext();
            if (!context || context->format().version() < qMakePair(3, 3)) {
                fail("no OpenGL 3.3 context could be created");
            }
        },
        Qt::DirectConnection);

    // The client: its services, then its screens inside `app`.
    velmora::Localizer localizer;
    // Held by pointer so that they can go first at exit (see the end of main).
    auto credentials = std::make_unique<velmora::KeychainCredentialStore>();
    const QString serverAddress = velmora::configuredServerAddress();
    auto api = std::make_unique<velmora::ApiClient>(
        velmora::resolveApiBase(
            {facts.apiBaseUrl, velmora::buildTimeApiBase(), facts.insideDesktopHost, serverAddress}),
        *credentials);
    velmora::RealtimeChannel realtime(serverAddress);
    velmora::SessionState session;
    velmora::SurfaceState surface;
    velmora::AccountFlow flow(*api, localizer, realtime, session, surface);
    // The star-system map goes into the game layout's map tab.
    velmora::world::WorldMap worldMap(
        *api, session, surface, [&resources](const QString& path) { return resources.open(path); }, engine,
        [window] { return findItem(window->contentItem(), QStringLiteral("tab-map")); });
    velmora::world::installWorldPort(flow, worldMap);
    // The 3D renderer gets ready while the player signs in.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &worldMap,
        [&worldMap, window] { worldMap.prepareRenderer(window); }, Qt::SingleShotConnection);

    QQuickItem* appItem = findItem(window->contentItem(), QStringLiteral("app"));
    QQmlComponent rootComponent(&engine,
                                QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/App/AppRoot.qml")));
    std::unique_ptr<QObject> clientRoot(
        rootComponent.createWithInitialProperties({{QStringLiteral("flow"), QVariant::fromValue(&flow)}}));
    auto* clientItem = qobject_cast<QQuickItem*>(clientRoot.get());
    if (!appItem || !clientItem) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(rootComponent.errorString().simplified()));
        fail("the main window could not be built");
    }
    clientItem->setParentItem(appItem);

    // The HUD over the whole window while it is installed, and the game notice
    // above everything; both outside `app` so the screens never cover them.
    velmora::HudFrame hud;
    hud.setWindow(window);
    velmora::connectHudPort(flow.hud, hud);
    velmora::GameNotice notice;
    const std::unique_ptr<QObject> hudLayer =
        createOverlay(engine, QStringLiteral("HudLayer.qml"),
                      {{QStringLiteral("hud"), QVariant::fromValue(&hud)}}, window, 1);
    const std::unique_ptr<QObject> noticeLayer =
        createOverlay(engine, QStringLiteral("GameNoticeView.qml"),
                      {{QStringLiteral("notice"), QVariant::fromValue(&notice)}}, window, 2);
    // The tutorial card goes into the game screen's overlay; "?" in the top bar opens it.
    velmora::Tutorial tutorial(surface);
    tutorial.setOverlay([appItem] { return findItem(appItem, QStringLiteral("tutorial-overlay")); }, &engine);
    QObject::connect(&hud, &velmora::HudFrame::tutorialRequested, &tutorial,
                     &velmora::Tutorial::openTutorial);

    api->loadToken().then(&flow, [&flow] { flow.startClient(); }).onFailed(&flow, [&flow] {
        flow.startClient();
    });

    // For the start-up benchmark: report the first drawn frame, then leave.
    if (qEnvironmentVariableIntValue("VELMORA_QUIT_AFTER_FIRST_FRAME") != 0) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [&sinceStart] {
                std::printf("first frame after %lld ms in main\n",
                            static_cast<long long>(sinceStart.elapsed()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            },
            Qt::SingleShotConnection);
    }

    const int exitCode = QGuiApplication::exec();
    // The HUD goes before the account flow: late answers must not reach it.
    flow.hud = {};
    // Requests still in flight are cancelled while the objects their answers
    // were meant for still exist (Qt aborts when a continuation's context
    // object is gone first): the keychain jobs, then the network.
    credentials.reset();
    api.reset();
    return exitCode;
}
