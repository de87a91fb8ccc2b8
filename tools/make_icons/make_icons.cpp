// Turns the icon artwork into the platform icon files: a Windows .ico holding
// the executable's icon group, and PNGs for the freedesktop hicolor theme.
// Usage: velmora_make_icons <artwork-dir> <output-dir> <icon-name>

#include "app_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmora_make_icons <artwork-dir> <output-dir> <icon-name>\n");
        return 2;
    }
    const QDir artworkDir(QString::fromLocal8Bit(argv[1]));
    const QDir outDir(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);

    const QImage artwork(artworkDir.filePath(QStringLiteral("128x128.png")));
    const QImage artwork2x(artworkDir.filePath(QStringLiteral("128x128@2x.png")));
    const QList<QImage> group = velmora::appIconImages(artwork, artwork2x);
    if (group.isEmpty()) {
        std::fprintf(stderr, "velmora_make_icons: no icon artwork in %s\n", argv[1]);
        return 1;
    }

    outDir.mkpath(QStringLiteral("."));
    QFile ico(outDir.filePath(name + QStringLiteral(".ico")));
    if (!ico.open(QIODevice::WriteOnly) || ico.write(velmora::encodeIco(group)) < 0) {
        std::fprintf(stderr, "velmora_make_icons: cannot write %s\n", qPrintable(ico.fileName()));
        return 1;
    }

    // The hicolor theme wants 128 too; the group's sizes plus that one.
    QList<QImage> themed = group;
    themed.append(artwork.isNull() ? artwork2x.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   : artwork.convertToFormat(QImage::Format_ARGB32));
    for (const QImage& image : themed) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(image.width());
        outDir.mkpath(folder);
        if (!image.save(outDir.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png")))) {
            std::fprintf(stderr, "velmora_make_icons: cannot write the %d px icon\n", image.width());
            return 1;
        }
    }
    return 0;
}
