// Builds the game's 3D models procedurally and writes them as glTF 2.0
// binary files; the drone, lab and lamp meshes are Draco-compressed.
//
// Usage: velmora_gen_models <resources-dir>

#include "models.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <exception>
#include <functional>

using namespace velmora::assets;

// Builds, encodes and writes one job at a time, so files finished before a failure stay on disk.
// The exit code is 0 on success, 2 for a wrong argument count, and 1 when a file cannot be written
// or a builder or the encoder throws.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources-dir>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    struct Job
    {
        const char* path;
        std::function<GlbDocument()> build;
    };
    // The builders are stored uncalled, so only one document is held in memory at a time.
    const Job jobs[] = {
        {"models/drone.glb", cargoDrone},
        {"models/facilities/research/lab.glb", researchLab},
        {"models/facilities/extractor/BasePlatforme_v1.glb", extractorPlatform},
        {"models/facilities/extractor/Basereste_v1.glb", extractorBody},
        {"models/facilities/extractor/BaseLampes_v1.glb", extractorLamps},
    };
    try {
        for (const Job& job : jobs) {
            const GlbDocument doc = job.build();
            std::size_t triangles = 0;
            for (const GlbPart& part : doc.parts) {
                triangles += part.mesh.triangleCount();
            }
            const QString path = root.filePath(QString::fromLatin1(job.path));
            root.mkpath(QFileInfo(path).path());
            // Encoding comes before the file is opened, because opening truncates it; if encodeGlb
            // throws, the previous file keeps its contents.
            const QByteArray bytes = encodeGlb(doc);
            QFile file(path);
            // A short write counts as a failure too.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            std::printf("%-50s %6zu triangles %7lld bytes\n", job.path, triangles,
                        static_cast<long long>(bytes.size()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
