// Draws the application icon artwork: the HUD's logo badge, a cyan hexagon
// holding a "⨉" mark, on a transparent background. The mark is drawn as two
// stroked lines rather than as text so the result does not depend on which
// fonts happen to be installed, and the same geometry is written out as the
// page icon SVG.
//
// Usage: velmora_gen_icons <resources-dir>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cstdio>

namespace {

// Badge geometry in a 128 × 128 unit box; every output is scaled from it.
constexpr double boxSize = 128.0;
// Transparent border around the hexagon, so the icon does not touch its edges.
constexpr double margin = 4.0;
// Half the extent of each arm of the mark, measured from the centre.
constexpr double markHalf = 21.0;
// Stroke width of the mark.
constexpr double markStroke = 10.5;

// Badge fill (the HUD cyan) and mark colour.
const QColor badgeColor(0x5C, 0xF3, 0xFF);
const QColor markColor(0x00, 0x00, 0x11);

// Hexagon corners in box units: pointy top and bottom, as the HUD badge.
std::array<QPointF, 6> hexagonCorners()
{
    const double lo = margin;
    const double hi = boxSize - margin;
    const double w = hi - lo;
    return {QPointF(lo + 0.5 * w, lo), QPointF(hi, lo + 0.25 * w), QPointF(hi, lo + 0.75 * w),
            QPointF(lo + 0.5 * w, hi), QPointF(lo, lo + 0.75 * w), QPointF(lo, lo + 0.25 * w)};
}

// Draws the badge at the given pixel size.
QImage drawBadge(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(size / boxSize, size / boxSize);

    QPolygonF hexagon;
    for (const QPointF& corner : hexagonCorners()) {
        hexagon << corner;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(badgeColor);
    painter.drawPolygon(hexagon);

    QPen pen(markColor, markStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double c = boxSize / 2.0;
    painter.drawLine(QPointF(c - markHalf, c - markHalf), QPointF(c + markHalf, c + markHalf));
    painter.drawLine(QPointF(c - markHalf, c + markHalf), QPointF(c + markHalf, c - markHalf));
    painter.end();
    return image;
}

// The same badge as SVG text, in the same 128-unit box.
QByteArray badgeSvg()
{
    QString points;
    for (const QPointF& corner : hexagonCorners()) {
        points += QStringLiteral("%1,%2 ").arg(corner.x()).arg(corner.y());
    }
    const double c = boxSize / 2.0;
    const QString path = QStringLiteral("M%1 %1L%2 %2M%1 %2L%2 %1").arg(c - markHalf).arg(c + markHalf);
    const QString svg =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                       "viewBox=\"0 0 128 128\">\n"
                       "  <polygon points=\"%1\" fill=\"#5CF3FF\"/>\n"
                       "  <path d=\"%2\" fill=\"none\" stroke=\"#000011\" stroke-width=\"%3\" "
                       "stroke-linecap=\"round\"/>\n"
                       "</svg>\n")
            .arg(points.trimmed(), path)
            .arg(markStroke);
    return svg.toUtf8();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources-dir>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath(QStringLiteral("icons"))) {
        std::fprintf(stderr, "cannot create the icons folder\n");
        return 1;
    }
    const bool ok = drawBadge(128).save(root.filePath(QStringLiteral("icons/128x128.png")), "PNG") &&
                    drawBadge(256).save(root.filePath(QStringLiteral("icons/128x128@2x.png")), "PNG") &&
                    writeFile(root.filePath(QStringLiteral("favicon.svg")), badgeSvg());
    if (!ok) {
        std::fprintf(stderr, "cannot write the icon artwork\n");
        return 1;
    }
    std::printf("icons written to %s\n", argv[1]);
    return 0;
}
