/*
 * Produces the application's icon images from one or two PNG artworks and packs them into an .ico
 * byte stream. Artwork is loaded from the store, scaled to each configured size, and the resulting
 * list can go to encodeIco, which keeps its order.
 */
#include "app_icon.h"

#include "app_metadata.h"
#include "resource_store.h"

#include <QBuffer>
#include <QtEndian>

namespace velmora {

QList<QImage> appIconImages(const QImage& artwork, const QImage& artwork2x)
{
    if (artwork.isNull() && artwork2x.isNull()) {
        return {};
    }
    QList<QImage> images;
    for (int size : app::iconSizes) {
        // Scale down from the smallest artwork that is at least as large.
        const bool useLarger = artwork.isNull() || (size > artwork.width() && !artwork2x.isNull());
        // With 128-pixel artwork, sizes up to 64 use it and 256 uses the larger one. If either
        // artwork is missing the other serves every size, scaled up if need be.
        const QImage& source = useLarger ? artwork2x : artwork;
        QImage image = source.convertToFormat(QImage::Format_ARGB32)
                           .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        images.append(std::move(image));
    }
    return images;
}

QList<QImage> appIconImages(const ResourceStore& store)
{
    const auto load = [&store](const QString& path) {
        const std::optional<QByteArray> bytes = store.open(path);
        // Bytes that don't decode also give a null image, so they are treated like a missing file.
        return bytes ? QImage::fromData(*bytes, "PNG") : QImage();
    };
    return appIconImages(load(QStringLiteral("/icons/128x128.png")), load(QStringLiteral("/icons/128x128@2x.png")));
}

QByteArray encodeIco(const QList<QImage>& images)
{
    // Encoding comes first because the directory, written ahead of the data, needs every PNG's
    // byte length.
    QList<QByteArray> pngs;
    for (const QImage& image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs.append(png);
    }

    QByteArray out;
    const auto put16 = [&out](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 2);
    };
    const auto put32 = [&out](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), 4);
    };
    put16(0); // reserved
    put16(1); // type: icon
    put16(static_cast<quint16>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: six images put
    // the first PNG at 102.
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QImage& image = images[i];
        // Width and height 256 are written as 0, as the format demands.
        out.append(static_cast<char>(image.width() >= 256 ? 0 : image.width()));
        out.append(static_cast<char>(image.height() >= 256 ? 0 : image.height()));
        out.append('\0'); // no palette
        out.append('\0'); // reserved
        put16(1);         // colour planes
        put16(32);        // bits per pixel
        put32(static_cast<quint32>(pngs[i].size()));
        put32(offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    // Must follow the directory's order, since the offsets were summed that way with no padding.
    for (const QByteArray& png : pngs) {
        out.append(png);
    }
    return out;
}

} // namespace velmora
