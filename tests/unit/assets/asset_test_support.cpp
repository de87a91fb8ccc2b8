/*
 * Gives the asset checks a Qt application, paths into the resource tree, file bytes and parsed
 * models; loadModel() builds on readResource(), which builds on resourcePath().
 */
#include "asset_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace velmora::assets::test {

void ensureQtApp()
{
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "asset_check_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication app(argc, argv);
    }
}

QString resourcePath(const QString& relative)
{
    return QDir(QStringLiteral(VELMORA_SOURCE_RESOURCES)).filePath(relative);
}

QByteArray readResource(const QString& relative)
{
    QFile file(resourcePath(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

GlbFile loadModel(const QString& relative)
{
    QString error;
    std::optional<GlbFile> file = readGlb(readResource(relative), &error);
    EXPECT_TRUE(file.has_value()) << relative.toStdString() << ": " << error.toStdString();
    // A failed parse is recorded without stopping the test, so callers go on with an empty GlbFile
    // and must check before indexing into it.
    return file.value_or(GlbFile{});
}

} // namespace velmora::assets::test
