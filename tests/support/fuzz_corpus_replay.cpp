// Replays the frame decoder's fuzz corpus through the fuzz entry point in the ordinary
// build, so the round-trip check runs in every test run, not only under libFuzzer.
#include <QDirIterator>
#include <QFile>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main()
{
    int replayed = 0;
    for (QDirIterator it(QStringLiteral(VELMORA_FUZZ_CORPUS), QDir::Files); it.hasNext();) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                               static_cast<size_t>(bytes.size()));
        ++replayed;
    }
    std::printf("replayed %d corpus entries\n", replayed);
    return replayed > 0 ? 0 : 1;
}
