#include "app_icon.h"
#include "app_metadata.h"

#include <QImage>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

QImage artwork(int size, QRgb colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

quint16 le16(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

TEST(AppIcon, SixSizesInTheGroupOrderFromTheMatchingArtwork)
{
    const QList<QImage> images = velmora::appIconImages(artwork(128, qRgb(255, 0, 0)), artwork(256, qRgb(0, 0, 255)));
    ASSERT_EQ(images.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(images[i].size(), QSize(velmora::app::iconSizes[i], velmora::app::iconSizes[i]));
    }
    // Up to 128 px the icon comes from the 128 px artwork, above it from the 2x one.
    EXPECT_EQ(images[0].pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(images[5].pixel(5, 5), qRgb(0, 0, 255));
}

TEST(AppIcon, MissingArtworkGivesNoIcon)
{
    EXPECT_TRUE(velmora::appIconImages(QImage(), QImage()).isEmpty());
    // With only one piece, every size is made from it.
    EXPECT_EQ(velmora::appIconImages(artwork(128, qRgb(1, 2, 3)), QImage()).size(), 6);
}

TEST(AppIcon, IcoDirectoryListsEveryImageAsPng)
{
    const QList<QImage> images = velmora::appIconImages(artwork(128, qRgb(9, 9, 9)), artwork(256, qRgb(9, 9, 9)));
    const QByteArray ico = velmora::encodeIco(images);
    ASSERT_GE(ico.size(), 6 + 16 * 6);
    EXPECT_EQ(le16(ico, 0), 0);
    EXPECT_EQ(le16(ico, 2), 1);
    ASSERT_EQ(le16(ico, 4), 6);
    for (int i = 0; i < 6; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const int size = velmora::app::iconSizes[i];
        EXPECT_EQ(static_cast<quint8>(ico[entry]), size == 256 ? 0 : size);
        const quint32 length = le32(ico, entry + 8);
        const quint32 offset = le32(ico, entry + 12);
        ASSERT_LE(qsizetype(offset + length), ico.size());
        const QImage decoded = QImage::fromData(ico.mid(offset, length), "PNG");
        EXPECT_EQ(decoded.size(), QSize(size, size));
    }
}

} // namespace
