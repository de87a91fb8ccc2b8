#include "resource_store.h"

#include "resource_pack/pack_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <brotli/decode.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Bounds-checked little-endian reader over the pack bytes.
class Reader
{
public:
    explicit Reader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    bool take(std::size_t n, std::span<const std::byte>& out)
    {
        if (n > m_bytes.size() - m_pos) {
            return false;
        }
        out = m_bytes.subspan(m_pos, n);
        m_pos += n;
        return true;
    }

    template <typename T>
    bool read(T& value)
    {
        std::span<const std::byte> raw;
        if (!take(sizeof(T), raw)) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value |= static_cast<T>(std::to_integer<std::uint8_t>(raw[i])) << (8 * i);
        }
        return true;
    }

    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_bytes.size() - m_pos; }

private:
    std::span<const std::byte> m_bytes;
    std::size_t m_pos = 0;
};

} // namespace

std::optional<ResourceStore> ResourceStore::fromPack(std::span<const std::byte> pack, PackMemory memory)
{
    using namespace velmora::pack;
    Reader reader(pack);
    std::span<const std::byte> head;
    if (!reader.take(sizeof magic, head) || std::memcmp(head.data(), magic, sizeof magic) != 0) {
        return std::nullopt;
    }
    std::uint32_t packVersion = 0, entryCount = 0, blobCount = 0;
    if (!reader.read(packVersion) || packVersion != version || !reader.read(entryCount) ||
        !reader.read(blobCount)) {
        return std::nullopt;
    }

    // The counts come from the pack itself: before anything is sized by them, they must fit in the
    // bytes that follow (an entry takes at least 8 bytes, a blob's extent 24), or a few corrupt bytes
    // would ask for gigabytes.
    if (entryCount > reader.remaining() / 8 || blobCount > reader.remaining() / 24) {
        return std::nullopt;
    }
    ResourceStore store;
    store.m_memory = memory;
    store.m_entries.reserve(entryCount);
    for (std::uint32_t i = 0; i < entryCount; ++i) {
        std::uint32_t length = 0, blob = 0;
        std::span<const std::byte> path;
        if (!reader.read(length) || !reader.take(length, path) || !reader.read(blob) || blob >= blobCount) {
            return std::nullopt;
        }
        const QString key = QString::fromUtf8(reinterpret_cast<const char*>(path.data()), length);
        if (!isWellFormedPath(key)) {
            return std::nullopt;
        }
        store.m_entries.insert(key, blob);
    }

    struct Extent
    {
        std::uint64_t offset, size, original;
    };
    std::vector<Extent> extents(blobCount);
    for (Extent& e : extents) {
        if (!reader.read(e.offset) || !reader.read(e.size) || !reader.read(e.original)) {
            return std::nullopt;
        }
    }
    const std::span<const std::byte> data = pack.subspan(reader.position());
    store.m_blobs.reserve(blobCount);
    for (const Extent& e : extents) {
        if (e.offset > data.size() || e.size > data.size() - e.offset) {
            return std::nullopt;
        }
        store.m_blobs.append({data.subspan(e.offset, e.size), e.original});
    }
    return store;
}

ResourceStore ResourceStore::fromDirectory(const QString& directory)
{
    ResourceStore store;
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    // A directory that does not exist still selects directory mode: every
    // lookup is then "not found" rather than silently falling back to the pack.
    store.m_directory = canonical.isEmpty() ? QStringLiteral("/nonexistent-resource-dir") : canonical;
    return store;
}

bool ResourceStore::isWellFormedPath(const QString& path)
{
    if (path.size() < 2 || path.front() != u'/' || path.back() == u'/') {
        return false;
    }
    if (path.contains(u'\\') || path.contains(QChar(u'\0'))) {
        return false;
    }
    const QStringList segments = path.mid(1).split(u'/');
    return std::none_of(segments.begin(), segments.end(), [](const QString& s) {
        return s.isEmpty() || s == u"." || s == u"..";
    });
}

bool ResourceStore::contains(const QString& path) const
{
    if (isDirectoryMode()) {
        return openInDirectory(path).has_value();
    }
    return m_entries.contains(path);
}

QStringList ResourceStore::paths() const
{
    QStringList list = m_entries.keys();
    list.sort();
    return list;
}

std::optional<QByteArray> ResourceStore::open(const QString& path) const
{
    if (isDirectoryMode()) {
        return openInDirectory(path);
    }
    const auto it = m_entries.constFind(path);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    const Blob& blob = m_blobs.at(*it);
    std::optional<QByteArray> bytes = decompress(blob);
    releasePages(blob);
    return bytes;
}

void ResourceStore::releasePages(const Blob& blob) const
{
    if (m_memory != PackMemory::FileMapped || blob.stored.empty()) {
        return;
    }
    // A stream is read once per lookup, and the large ones (the planet
    // images) only when a texture is made: keeping their pages would hold
    // megabytes of the executable for nothing. Only pages wholly inside the
    // stream go; the table's and the neighbours' edges stay.
    static const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(blob.stored.data());
    const std::uintptr_t end = begin + blob.stored.size();
    const std::uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    const std::uintptr_t last = end / pageSize * pageSize;
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

std::optional<QByteArray> ResourceStore::decompress(const Blob& blob) const
{
    if (blob.originalSize > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 2)) {
        return std::nullopt;
    }
    // The output grows with what the stream really yields rather than being sized up front by the
    // pack's own claim, so a corrupt size cannot ask for gigabytes; one byte beyond the claim is
    // room enough to see that a stream is longer than announced.
    const auto limit = static_cast<qsizetype>(blob.originalSize) + 1;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) {
        return std::nullopt;
    }
    std::size_t availableIn = blob.stored.size();
    const auto* nextIn = reinterpret_cast<const std::uint8_t*>(blob.stored.data());
    QByteArray out;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out.size() < limit) {
        const qsizetype used = out.size();
        const qsizetype room = std::min<qsizetype>(std::max<qsizetype>(used, 64 * 1024), limit - used);
        out.resize(used + room);
        std::size_t availableOut = static_cast<std::size_t>(room);
        auto* nextOut = reinterpret_cast<std::uint8_t*>(out.data() + used);
        result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        out.resize(used + room - static_cast<qsizetype>(availableOut));
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS || static_cast<std::uint64_t>(out.size()) != blob.originalSize) {
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> ResourceStore::openInDirectory(const QString& path) const
{
    if (!isWellFormedPath(path)) {
        return std::nullopt;
    }
    const QString candidate = m_directory + path;
    const QFileInfo info(candidate);
    // The canonical path must be exactly the requested one: this refuses
    // symbolic links that lead elsewhere and, on case-insensitive file
    // systems, names that differ only in letter case.
    if (!info.isFile() || info.canonicalFilePath() != candidate) {
        return std::nullopt;
    }
    QFile file(candidate);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}
