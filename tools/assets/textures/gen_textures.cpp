// Paints the 16 planet surface textures (equirectangular, 2048 × 1024 JPEG).
// Every painter samples noise on the sphere, so the images join seamlessly
// at the 0/2π seam, and every run produces the same files.
//
// Usage: velmora_gen_textures <resources-dir> [name-filter] [width]

#include "biomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageWriter>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace velmora::assets;

namespace {

// One texture to paint and the brightness class the game expects of it.
struct TextureJob
{
    // Serves both as the text the filter is matched against and as the file name of the image.
    const char* name;
    std::function<void(PlanetCanvas&)> paint;
    // Bright biomes (desert, ice) must measure at least 0.62, all others at most 0.50.
    bool bright;
};

std::vector<TextureJob> textureJobs()
{
    return {
        {"barren_1", [](PlanetCanvas& c) { paintBarren(c, 1); }, false},
        {"barren_2", [](PlanetCanvas& c) { paintBarren(c, 2); }, false},
        {"desert_1", [](PlanetCanvas& c) { paintDesert(c, 1); }, true},
        {"desert_2", [](PlanetCanvas& c) { paintDesert(c, 2); }, true},
        {"gas_1", [](PlanetCanvas& c) { paintGas(c, 1); }, false},
        {"gas_2", [](PlanetCanvas& c) { paintGas(c, 2); }, false},
        {"gas_3", [](PlanetCanvas& c) { paintGas(c, 3); }, false},
        {"ice_1", [](PlanetCanvas& c) { paintIce(c, 1); }, true},
        {"ice_2", [](PlanetCanvas& c) { paintIce(c, 2); }, true},
        {"ice_3", [](PlanetCanvas& c) { paintIce(c, 3); }, true},
        {"ocean_1", [](PlanetCanvas& c) { paintOcean(c, 1); }, false},
        {"volcanic_1", [](PlanetCanvas& c) { paintVolcanic(c, 1); }, false},
        {"volcanic_2", [](PlanetCanvas& c) { paintVolcanic(c, 2); }, false},
    };
}

} // namespace

int main(int argc, char** argv)
{
    // Qt looks for image format plugins along the library paths tied to the application object, so
    // it is created before the JPEG writer is used.
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <resources-dir> [name-filter] [width]\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const std::string filter = argc > 2 ? argv[2] : "";
    const int width = argc > 3 ? std::stoi(argv[3]) : 2048;
    if (!root.mkpath(QStringLiteral("textures/planets"))) {
        std::fprintf(stderr, "cannot create the textures folder\n");
        return 1;
    }

    // Counts failed writes and images outside their class alike. Neither stops the loop, so one
    // run reports on every selected texture before the exit code turns 1.
    int failures = 0;
    qint64 total = 0;
    for (const TextureJob& job : textureJobs()) {
        // The filter matches anywhere in the name: ice selects ice_1 to ice_3, while gas_2 selects
        // a single job.
        if (!filter.empty() && std::string(job.name).find(filter) == std::string::npos) {
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        // Height is half the width because the map spans 2π by π. applyRelief relies on this
        // ratio, as it uses the row spacing for the columns too. A new canvas per job keeps
        // heights and colours from carrying over.
        PlanetCanvas canvas(width, width / 2);
        job.paint(canvas);
        const QImage image = toImage(canvas);
        const QString path =
            root.filePath(QStringLiteral("textures/planets/%1.jpg").arg(QLatin1String(job.name)));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(85);
        writer.setOptimizedWrite(true);
        if (!writer.write(image)) {
            std::fprintf(stderr, "%s: %s\n", job.name, qPrintable(writer.errorString()));
            ++failures;
            continue;
        }
        // Measured on the image in memory, so JPEG losses do not enter the value.
        const double lum = measuredLuminance(image);
        // Values between 0.50 and 0.62 fit neither class: 0.55 fails for a bright job and a dark
        // one alike.
        const bool classOk = job.bright ? lum >= 0.62 : lum <= 0.50;
        const qint64 bytes = QFileInfo(path).size();
        total += bytes;
        std::printf("%-11s luminance %.3f %s  %7lld bytes  %lld ms\n", job.name, lum,
                    classOk ? "ok" : "OUT OF CLASS", static_cast<long long>(bytes),
                    static_cast<long long>(timer.elapsed()));
        // Flushed per texture so that progress shows at once even when the output is piped.
        std::fflush(stdout);
        if (!classOk) {
            ++failures;
        }
    }
    std::printf("total %lld bytes\n", static_cast<long long>(total));
    return failures == 0 ? 0 : 1;
}
