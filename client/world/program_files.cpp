/*
 * Keeps linked GL program binaries on disk behind a load and a save callback. Both callbacks turn
 * a program's identity into the same hashed path, so a later load finds what a save wrote. A load
 * checks the whole file before handing it on, and a save replaces the file in one step and then
 * trims the folder. Failures are silent on both sides, so the caller just sees a program that is
 * not there.
 */
#include "program_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace velmora::world {

namespace {

// "VGLP", the driver's format, the length, then the driver's bytes.
constexpr char magic[4] = {'V', 'G', 'L', 'P'};
constexpr qint64 headerSize = 4 + 4 + 8;
// Far above any program of ours (a few tens of kilobytes).
constexpr qint64 largestProgram = 16 * 1024 * 1024;

QString fileFor(const QString& directory, std::string_view identity)
{
    // The hex digest is a valid file name whatever characters the identity holds, and a changed
    // identity leads to another file.
    const QByteArray hash = QCryptographicHash::hash(
        QByteArrayView(identity.data(), qsizetype(identity.size())), QCryptographicHash::Sha256);
    return directory + u'/' + QString::fromLatin1(hash.toHex()) + QStringLiteral(".glprogram");
}

std::optional<engine::gl::ProgramBinary> readProgram(const QString& path)
{
    QFile file(path);
    // The size is checked before readAll, so a stray huge file is not pulled into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() < headerSize || file.size() > headerSize + largestProgram) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size() || std::memcmp(bytes.constData(), magic, sizeof magic) != 0) {
        return std::nullopt;
    }
    const auto format = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const auto length = qFromLittleEndian<quint64>(bytes.constData() + 8);
    // The stored length must match exactly what follows the header: a file of 1000 bytes must say
    // 984, so a cut or lengthened one is turned down.
    if (length != quint64(bytes.size() - headerSize)) {
        return std::nullopt;
    }
    engine::gl::ProgramBinary binary;
    binary.format = format;
    binary.bytes.assign(bytes.constBegin() + headerSize, bytes.constEnd());
    return binary;
}

void writeProgram(const QString& directory, const QString& path, const engine::gl::ProgramBinary& binary,
                  int keep)
{
    if (binary.bytes.empty() || qint64(binary.bytes.size()) > largestProgram || !QDir().mkpath(directory)) {
        return;
    }
    QByteArray bytes(headerSize, Qt::Uninitialized);
    std::memcpy(bytes.data(), magic, sizeof magic);
    qToLittleEndian<quint32>(binary.format, bytes.data() + 4);
    qToLittleEndian<quint64>(binary.bytes.size(), bytes.data() + 8);
    bytes.append(reinterpret_cast<const char*>(binary.bytes.data()), qsizetype(binary.bytes.size()));
    // QSaveFile puts the new content in place only at commit, so a failed write leaves the
    // previous file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return;
    }
    // Newest first: whatever lies beyond `keep` is from an earlier build.
    const QFileInfoList kept = QDir(directory).entryInfoList({QStringLiteral("*.glprogram")}, QDir::Files,
                                                             QDir::Time);
    // With `keep` at 64 and 66 files present, indexes 64 and 65 are removed.
    for (qsizetype i = keep; i < kept.size(); ++i) {
        QFile::remove(kept.at(i).filePath());
    }
}

} // namespace

engine::gl::ProgramBinaryStore programFiles(const QString& directory, int keep)
{
    engine::gl::ProgramBinaryStore store;
    store.load = [directory](std::string_view identity) { return readProgram(fileFor(directory, identity)); };
    store.save = [directory, keep](std::string_view identity, const engine::gl::ProgramBinary& binary) {
        // A `keep` of zero or less would let the trim delete the program just saved.
        writeProgram(directory, fileFor(directory, identity), binary, std::max(keep, 1));
    };
    return store;
}

} // namespace velmora::world
