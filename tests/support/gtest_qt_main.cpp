// GoogleTest entry for suites that need a Qt application object (event loop,
// fonts, windows). VELMORA_QT_APP selects QGuiApplication or QCoreApplication.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if VELMORA_QT_APP_GUI
    // The same single-threaded OpenGL set-up as the executable.
    qputenv("QSG_RENDER_LOOP", "basic");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("VelmoraTests"));
    QCoreApplication::setApplicationName(QStringLiteral("VelmoraTests"));
    return RUN_ALL_TESTS();
}
