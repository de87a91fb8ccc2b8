#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Read-only store of the client's resources: a table from absolute resource
// path ("/textures/planets/ice_1.jpg") to Brotli-compressed bytes, fixed when
// the executable is built. Each lookup decompresses afresh; the store keeps no
// decompressed copies. For development it can read a directory instead.
class ResourceStore
{
public:
    // What the pack's bytes are, which decides whether a lookup may hand the
    // pages it read back to the system.
    enum class PackMemory {
        // Ordinary memory: left alone.
        Held,
        // A read-only mapping of a file (the pack linked into the executable):
        // after a lookup, the whole pages of its compressed stream are dropped
        // from the process, and read again from the file when next needed.
        // Never for memory that is not such a mapping: dropped pages of other
        // memory come back as zeros.
        FileMapped,
    };

    // An empty store: every lookup is "not found".
    ResourceStore() = default;

    // A store over a packed tree (see pack_format.h). The bytes must outlive
    // the store; the embedded pack lives as long as the process. A malformed
    // pack yields std::nullopt.
    static std::optional<ResourceStore> fromPack(std::span<const std::byte> pack,
                                                 PackMemory memory = PackMemory::Held);

    // A store that reads files below `directory` on each lookup, with the same
    // path rules as the packed store and no way out of the directory.
    static ResourceStore fromDirectory(const QString& directory);

    // The decompressed bytes at `path`, or std::nullopt for "not found".
    std::optional<QByteArray> open(const QString& path) const;

    // Whether `path` is in the store (without decompressing it).
    bool contains(const QString& path) const;

    // Every stored path, sorted (empty in directory mode).
    QStringList paths() const;

    // How many distinct contents the pack holds (0 in directory mode).
    qsizetype blobCount() const { return m_blobs.size(); }

    // True when the store reads a directory rather than a pack.
    bool isDirectoryMode() const { return !m_directory.isEmpty(); }

    // Whether `path` has the shape of a resource path: a leading "/",
    // non-empty segments, none of them "." or "..", no backslash or NUL.
    static bool isWellFormedPath(const QString& path);

private:
    struct Blob
    {
        std::span<const std::byte> stored;
        std::uint64_t originalSize = 0;
    };

    std::optional<QByteArray> decompress(const Blob& blob) const;
    void releasePages(const Blob& blob) const;
    std::optional<QByteArray> openInDirectory(const QString& path) const;

    QHash<QString, qsizetype> m_entries; // path → index into m_blobs
    QList<Blob> m_blobs;
    QString m_directory; // canonical, set only in directory mode
    PackMemory m_memory = PackMemory::Held;
};
