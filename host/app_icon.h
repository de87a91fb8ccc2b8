#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

class ResourceStore;

namespace velmora {

// The icon group made from the icon artwork (/icons/128x128.png and its
// double-resolution twin): one square image per size of app::iconSizes, in
// that order. Sizes above 128 are scaled from the larger artwork. Empty when
// the artwork is missing or unreadable.
QList<QImage> appIconImages(const QImage& artwork, const QImage& artwork2x);
QList<QImage> appIconImages(const ResourceStore& store);

// A Windows .ico file holding `images` as PNG entries, in the given order.
QByteArray encodeIco(const QList<QImage>& images);

} // namespace velmora
