// The Velmora executable: opens the main window, hands the client its
// resources and runs the event loop on the one UI thread.

#include "api_base.h"
#include "app_icon.h"
#include "app_metadata.h"
#include "command_line.h"
#include "credential_store.h"
#include "fonts.h"
#include "game_client.h"
#include "host_facts.h"
#include "logging.h"
#include "memory_release.h"
#include "resource_store.h"
#include "startup_report.h"
#include "system_view.h"
#include "velmora_resources.h"
#include "world_view_item.h"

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
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_BasePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AdminPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_DroneBenchPlugin)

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

// Prints what the command line asked for (help, version or a mistake) and
// leaves with its exit code.
[[noreturn]] void finishWithoutWindow(const velmora::CommandLine& commandLine)
{
    std::FILE* stream = commandLine.action == velmora::CommandLine::Action::PrintAndExit ? stdout : stderr;
    std::fputs(commandLine.text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    std::exit(commandLine.exitCode);
}

ResourceStore openResources()
{
    const QString directory = qEnvironmentVariable("VELMORA_RESOURCE_DIR");
    if (!directory.isEmpty()) {
        return ResourceStore::fromDirectory(directory);
    }
    std::optional<ResourceStore> store =
        ResourceStore::fromPack(velmoraResourcePack(), ResourceStore::PackMemory::FileMapped);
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
    // Qt Quick sizes its texture atlas after the screen (2048 × 1024 for our
    // window) and allocates it whole for the first small image; ours (the
    // panels' shadow) fit in far less. On a software rasteriser that texture
    // is the process's own memory. Anything larger gets a texture of its own.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    QSurfaceFormat::setDefaultFormat(surfaceFormat());
    qSetMessagePattern(QString::fromLatin1(velmora::logMessagePattern));

    if (!haveDisplay()) {
        // Help, version and a mistaken option need no window: say those first,
        // since a player who typed a wrong address should hear about it
        // before the missing display.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments.append(QString::fromLocal8Bit(argv[i]));
        }
        const velmora::CommandLine early = velmora::parseCommandLine(arguments);
        if (early.action != velmora::CommandLine::Action::Run) {
            finishWithoutWindow(early);
        }
        fail("no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)");
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QString::fromLatin1(velmora::app::productName));
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(velmora::app::productName));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(velmora::app::version));
    QGuiApplication::setOrganizationName(QString::fromLatin1(velmora::app::organizationName));
    QGuiApplication::setOrganizationDomain(QString::fromLatin1(velmora::app::organizationDomain));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(velmora::app::applicationId));

    // Read once the application has taken its own options (-platform,
    // -display, …) out of the arguments, and before any window exists.
    const velmora::CommandLine commandLine = velmora::parseCommandLine(QCoreApplication::arguments());
    if (commandLine.action != velmora::CommandLine::Action::Run) {
        finishWithoutWindow(commandLine);
    }

    // The stored sign-in is read while the window is made: the keychain
    // answers on a thread of its own meanwhile, and the first frame can show
    // the screen it leads to.
    auto credentials = std::make_unique<velmora::KeychainCredentialStore>();
    std::optional<QFuture<std::optional<QString>>> storedTokenRead;
    if (!commandLine.options.resetSession) {
        storedTokenRead = credentials->readToken();
    }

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

    // The client: its services and modules, then its screens inside `app`.
    // The command line wins over the environment and the stored setting.
    const QString serverAddress =
        commandLine.options.serverAddress.value_or(velmora::configuredServerAddress());
    velmora::GameClientSetup setup;
    setup.apiBase = velmora::resolveApiBase(
        {facts.apiBaseUrl, velmora::buildTimeApiBase(), facts.insideDesktopHost, serverAddress});
    setup.realtimeOrigin = serverAddress;
    setup.openResource = [&resources](const QString& path) { return resources.open(path); };
    setup.credentials = std::move(credentials);
    setup.locale = commandLine.options.locale;
    setup.forgetStoredToken = commandLine.options.resetSession;
    setup.storedTokenRead = std::move(storedTokenRead);
    // Beside Qt Quick's own compiled shaders (none kept without a cache folder).
    if (const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        !cache.isEmpty()) {
        setup.programCacheDirectory = cache + QStringLiteral("/gl-programs");
    }
    // Held by pointer so that it goes, with every request it waits for,
    // before the engine and the window (see the end of main).
    auto client = std::make_unique<velmora::GameClient>(engine, *window, std::move(setup));
    QString viewError;
    if (!client->attach(findItem(window->contentItem(), QStringLiteral("app")), &viewError)) {
        std::fprintf(stderr, "velmora: %s\n", qPrintable(viewError));
        fail("the main window could not be built");
    }
    client->start();

    // A few seconds after the first star system shows with all its images
    // (their uploads and the first shader variants happen in those first
    // frames), what its building freed goes back to the system.
    OnceSettled releaseAfterFirstMap(
        *window,
        [map = &client->map()] {
            const velmora::world::WorldView* item = map->viewItem();
            return item && item->framesDrawn() > 0 && map->view().imagesComplete();
        },
        [] { QTimer::singleShot(std::chrono::seconds(5), &releaseFreeHeap); });

    // For the start-up benchmarks: the first frame, then the first frames of
    // the sign-in screen and of the star-system map, one line each on
    // standard output.
    std::unique_ptr<StartupReport> startupReport;
    const bool quitAfterFirstFrame = qEnvironmentVariableIntValue("VELMORA_QUIT_AFTER_FIRST_FRAME") != 0;
    if (quitAfterFirstFrame || qEnvironmentVariableIntValue("VELMORA_REPORT_STARTUP") != 0) {
        StartupReport::Hooks hooks;
        hooks.milestones = {
            {"sign-in", [flow = &client->flow()] { return flow->screen() == u"signIn"; }},
            {"star-system",
             [map = &client->map()] {
                 const velmora::world::WorldView* view = map->viewItem();
                 return view && view->framesDrawn() > 0;
             }},
        };
        hooks.print = [](const QByteArray& line) {
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        };
        if (quitAfterFirstFrame) {
            hooks.quit = [] { QCoreApplication::exit(0); };
        }
        startupReport = std::make_unique<StartupReport>(*window, sinceStart, std::move(hooks));
    }

    const int exitCode = QGuiApplication::exec();
    startupReport.reset();
    client.reset();
    return exitCode;
}
