// Renders a contact sheet of the committed models and a strip of the planet
// textures (flat and on a sphere, seam toward the viewer) to PNG files, so a
// person can look at the assets without starting the game.
//
// Usage: velmora_asset_preview <resources-dir> <output-dir>

#include "glb_reader.h"
#include "soft_raster.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <map>

using namespace velmora::assets;

namespace {

// Each string is both a path below the resources directory and the key under which main stores the
// parsed model, so the lookups in main must spell it the same way.
const char* const modelPaths[] = {
    "models/drone.glb",
    "models/facilities/research/lab.glb",
    "models/facilities/extractor/BasePlatforme_v1.glb",
    "models/facilities/extractor/Basereste_v1.glb",
    "models/facilities/extractor/BaseLampes_v1.glb",
};

// Base names without folder or extension; main adds both, and the number of entries sets the
// height of the texture strip.
const char* const textureNames[] = {"barren_1", "barren_2",   "desert_1",  "desert_2", "gas_1",
                                    "gas_2",    "gas_3",      "ice_1",     "ice_2",    "ice_3",
                                    "ocean_1",  "volcanic_1", "volcanic_2"};

// Leaves its font and pen set on the painter, so a caller that needs another pen must set it again
// afterwards, as the loop in main does before each cell frame.
void label(QPainter& painter, const QRect& cell, const QString& text)
{
    QFont font = painter.font();
    font.setPixelSize(15);
    painter.setFont(font);
    // A dark plate keeps the label readable on bright images.
    const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-5, -3, 5, 3);
    // The text bounds are relative to the baseline, so subtracting their own top-left first puts
    // the padded plate exactly at (12, 8) in the cell. The text then goes to (17, 11), which is
    // that corner plus the padding of 5 and 3.
    painter.fillRect(box.translated(cell.topLeft() + QPoint(12, 8) - box.topLeft()), QColor(4, 6, 15, 200));
    painter.setPen(QColor(232, 240, 255));
    painter.drawText(cell.adjusted(17, 11, -10, -6), Qt::AlignTop | Qt::AlignLeft, text);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first. With it the tool needs no display, yet fonts still work for the labels.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application object exists because Qt removes the options it recognises
    // from argc and argv. Usage errors return 2, later failures 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <resources-dir> <output-dir>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    out.mkpath(QStringLiteral("."));

    std::map<QString, GlbFile> models;
    for (const char* path : modelPaths) {
        QFile file(root.filePath(QString::fromLatin1(path)));
        QString error;
        // A failed open never reaches readGlb and leaves error empty, which is how the message
        // below knows to use the file's own error text.
        std::optional<GlbFile> glb =
            file.open(QIODevice::ReadOnly) ? readGlb(file.readAll(), &error) : std::nullopt;
        if (!glb) {
            std::fprintf(stderr, "%s: %s\n", path, qPrintable(error.isEmpty() ? file.errorString() : error));
            return 1;
        }
        models.emplace(QString::fromLatin1(path), std::move(*glb));
    }
    // Hands out pointers into the map. They stay valid because map nodes do not move, and at()
    // throws for a path that was not loaded.
    const auto m = [&](const char* path) { return &models.at(QString::fromLatin1(path)); };
    const GlbFile* platform = m("models/facilities/extractor/BasePlatforme_v1.glb");
    const GlbFile* body = m("models/facilities/extractor/Basereste_v1.glb");
    const GlbFile* lamps = m("models/facilities/extractor/BaseLampes_v1.glb");

    struct Cell
    {
        QString title;
        std::vector<const GlbFile*> parts;
        PreviewView view;
        std::vector<bool> unlit = {};
    };
    // Twelve entries fill the sheet of three columns by four rows; a thirteenth would land below
    // the image unless the sheet grows too.
    const std::vector<Cell> cells = {
        {QStringLiteral("drone (3/4)"), {m("models/drone.glb")}, {35, 25}},
        {QStringLiteral("drone (top, nose → +X)"), {m("models/drone.glb")}, {0, 89.5f}},
        {QStringLiteral("drone (side)"), {m("models/drone.glb")}, {0, 0}},
        {QStringLiteral("research lab"), {m("models/facilities/research/lab.glb")}, {35, 25}},
        {QStringLiteral("extractor (all pieces)"), {platform, body, lamps}, {35, 25}},
        {QStringLiteral("extractor (front)"), {platform, body, lamps}, {0, 8}},
        {QStringLiteral("extractor: platform"), {platform}, {35, 35}},
        {QStringLiteral("extractor: main body"), {body}, {-55, 25}},
        {QStringLiteral("extractor: lamps"), {lamps}, {35, 25}},
        {QStringLiteral("extractor as the surface draws it"),
         {platform, body, lamps},
         {35, 25},
         {true, true, false}},
        {QStringLiteral("drone (front)"), {m("models/drone.glb")}, {90, 10}},
        {QStringLiteral("research lab (top)"), {m("models/facilities/research/lab.glb")}, {0, 89.5f}},
    };
    const int cellSize = 420;
    QImage sheet(cellSize * 3, cellSize * 4, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const QRect rect(static_cast<int>(i % 3) * cellSize, static_cast<int>(i / 3) * cellSize, cellSize,
                         cellSize);
        painter.drawImage(rect.topLeft(),
                          renderModels(cells[i].parts, cells[i].view, cellSize, cells[i].unlit));
        painter.setPen(QColor(40, 50, 80));
        // An outline drawn with a one-pixel pen extends one pixel past the rectangle's size, so
        // shrinking by one keeps it inside the cell.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        label(painter, rect, cells[i].title);
    }
    painter.end();

    const int thumbW = 384;
    const int thumbH = 192;
    const int rowH = thumbH + 8;
    // The width is 600: flat map from 4 to 388, sphere from 400 to 592, then a margin. Thirteen
    // rows of 200 make it 2600 high.
    QImage strip(thumbW + thumbH + 24, rowH * static_cast<int>(std::size(textureNames)),
                 QImage::Format_RGB32);
    strip.fill(qRgb(9, 11, 23));
    QPainter sp(&strip);
    int row = 0;
    for (const char* name : textureNames) {
        const QImage tex(root.filePath(QStringLiteral("textures/planets/%1.jpg").arg(QLatin1String(name))));
        if (tex.isNull()) {
            std::fprintf(stderr, "missing texture %s\n", name);
            return 1;
        }
        const QRect flat(4, row * rowH + 4, thumbW, thumbH);
        sp.drawImage(flat, tex.scaled(thumbW, thumbH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        sp.drawImage(QPoint(thumbW + 16, row * rowH + 4), renderPlanet(tex, thumbH));
        label(sp, flat, QString::fromLatin1(name));
        ++row;
    }
    sp.end();

    const QString sheetPath = out.filePath(QStringLiteral("model_contact_sheet.png"));
    const QString stripPath = out.filePath(QStringLiteral("texture_strip.png"));
    if (!sheet.save(sheetPath) || !strip.save(stripPath)) {
        std::fprintf(stderr, "cannot write the previews\n");
        return 1;
    }
    std::printf("%s\n%s\n", qPrintable(sheetPath), qPrintable(stripPath));
    return 0;
}
