/*
 * Runs ResourceStore through its two sources, a packed block of bytes linked into the test and a
 * plain directory, and compares what it returns with the fixture files on disk. Both modes walk
 * the same two tables, storedPaths and refusedPaths, so a path rule changed in one mode has to
 * hold in the other. Pack tests build their store through packedFixture(), or call fromPack()
 * directly when they pass altered bytes or a memory kind. One test also counts resident pages
 * before and after lookups, to see that a file-mapped pack gives its memory back.
 */
#include "resource_store.h"
#include "velmora_test_resources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The path brings its own leading slash, so it is appended to FIXTURE_DIR as is. If the file
// cannot be opened the failure is recorded and an empty array is returned, because the ASSERT
// macros cannot be used in a function that returns a value.
QByteArray fixtureBytes(const QString& path)
{
    QFile file(QStringLiteral(FIXTURE_DIR) + path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

ResourceStore packedFixture()
{
    std::optional<ResourceStore> store = ResourceStore::fromPack(testResourcePack());
    EXPECT_TRUE(store.has_value());
    // A rejected pack yields a default-constructed store, so the calling test runs on and reports
    // its own mismatches instead of reading an empty optional.
    return store.value_or(ResourceStore());
}

// The order counts: the list is compared element by element with store.paths(). It is sorted by
// character code, which puts the capital C of Case.txt before noise.bin. A new fixture file needs
// an entry here at its sorted place.
const QStringList storedPaths = {
    QStringLiteral("/copies/shared_copy.txt"), QStringLiteral("/models/drone.glb"),
    QStringLiteral("/textures/Case.txt"), QStringLiteral("/textures/noise.bin"),
    QStringLiteral("/textures/shared.txt")};

// Paths that must never resolve, whatever the tree holds.
const QStringList refusedPaths = {
    QStringLiteral("/textures/case.txt"),            // letter case differs
    QStringLiteral("/TEXTURES/Case.txt"),            // letter case differs
    QStringLiteral("textures/shared.txt"),           // not absolute
    QStringLiteral("//textures/shared.txt"),         // doubled slash
    QStringLiteral("/textures//shared.txt"),         // doubled slash
    QStringLiteral("/textures/shared.txt/"),         // trailing slash
    QStringLiteral("/./textures/shared.txt"),        // dot segment
    QStringLiteral("/textures/../textures/shared.txt"), // traversal inside the tree
    QStringLiteral("/../resources/textures/shared.txt"), // traversal out of the tree
    QStringLiteral("/textures/..%2Fshared.txt"),
    QStringLiteral("\\textures\\shared.txt"),
    QStringLiteral("/textures/shared.txt") + QChar(u'\0'),
    QStringLiteral("/"),
    QString(),
    QStringLiteral("/textures"), // a directory is not a resource
    QStringLiteral("/missing.txt"),
};

TEST(ResourceStorePack, IdenticalFilesShareOneStoredBlob)
{
    const ResourceStore store = packedFixture();
    EXPECT_EQ(store.paths(), storedPaths);
    // Five paths and one pair with equal content leave 5 - 1 = 4 blobs. A second duplicate among
    // the fixtures would change the 1.
    EXPECT_EQ(store.blobCount(), storedPaths.size() - 1);

    const std::optional<QByteArray> a = store.open(QStringLiteral("/textures/shared.txt"));
    const std::optional<QByteArray> b = store.open(QStringLiteral("/copies/shared_copy.txt"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(*a, fixtureBytes(QStringLiteral("/textures/shared.txt")));
}

TEST(ResourceStorePack, EveryPathReturnsTheOriginalBytes)
{
    const ResourceStore store = packedFixture();
    for (const QString& path : storedPaths) {
        const std::optional<QByteArray> bytes = store.open(path);
        ASSERT_TRUE(bytes) << path.toStdString();
        EXPECT_EQ(*bytes, fixtureBytes(path)) << path.toStdString();
        EXPECT_TRUE(store.contains(path));
    }
}

TEST(ResourceStorePack, GlbLookupReturnsTheBinaryGltf)
{
    // The store is a temporary that is destroyed at the end of this statement, so the returned
    // bytes have to stay valid without it.
    const std::optional<QByteArray> glb = packedFixture().open(QStringLiteral("/models/drone.glb"));
    ASSERT_TRUE(glb);
    // 12 bytes is the length of a GLB header. Stopping here on anything shorter keeps the copy
    // from offset 4 below inside the array.
    ASSERT_GE(glb->size(), 12);
    EXPECT_EQ(glb->left(4), QByteArray("glTF"));
    quint32 version = 0;
    // GLB stores its version as a little-endian integer after the four magic bytes. Copying it
    // unconverted matches 2 on a little-endian host.
    std::memcpy(&version, glb->constData() + 4, 4);
    EXPECT_EQ(version, 2u);
}

TEST(ResourceStorePack, RefusedPathsAreNotFound)
{
    const ResourceStore store = packedFixture();
    for (const QString& path : refusedPaths) {
        EXPECT_FALSE(store.open(path).has_value()) << path.toStdString();
        EXPECT_FALSE(store.contains(path)) << path.toStdString();
    }
}

TEST(ResourceStorePack, DamagedPacksAreRejected)
{
    const std::span<const std::byte> good = testResourcePack();
    // The linked pack is read-only, so damage is done to a copy. Each altered variant starts again
    // from this intact copy and differs from it in one byte, which ties a rejection to that byte.
    std::vector<std::byte> bytes(good.begin(), good.end());

    EXPECT_FALSE(ResourceStore::fromPack({}).has_value());
    EXPECT_FALSE(ResourceStore::fromPack(std::span(bytes).first(bytes.size() / 2)).has_value());

    std::vector<std::byte> wrongMagic = bytes;
    wrongMagic[0] = std::byte{'X'};
    EXPECT_FALSE(ResourceStore::fromPack(wrongMagic).has_value());

    std::vector<std::byte> wrongVersion = bytes;
    wrongVersion[4] = std::byte{0x7f};
    EXPECT_FALSE(ResourceStore::fromPack(wrongVersion).has_value());
}

TEST(ResourceStorePack, CorruptedStreamReadsAsNotFound)
{
    const std::span<const std::byte> good = testResourcePack();
    // The pack must hold at least 64 bytes: the loop starts at size minus 64, and that unsigned
    // subtraction would wrap on a smaller one.
    std::vector<std::byte> bytes(good.begin(), good.end());
    // Scramble the compressed data at the end: the table stays readable,
    // the streams do not decode.
    for (std::size_t i = bytes.size() - 64; i < bytes.size(); ++i) {
        bytes[i] = std::byte{0x55};
    }
    const std::optional<ResourceStore> store = ResourceStore::fromPack(bytes);
    ASSERT_TRUE(store);
    // Just the last 64 bytes are damaged, so a stream that ends before them still decodes. The
    // test therefore asks for at least one unreadable path, not for five.
    int unreadable = 0;
    for (const QString& path : storedPaths) {
        unreadable += store->open(path).has_value() ? 0 : 1;
    }
    EXPECT_GT(unreadable, 0);
}

// How many pages of `bytes` are in the process's page tables now, from
// /proc/self/pagemap (bit 63 of each page's entry); nullopt where it cannot be read.
std::optional<int> presentPages(std::span<const std::byte> bytes)
{
    // The range must not be empty, since the last page is found from the address of the last byte.
    // With 4096-byte pages, 0x300 bytes at 0x1F00 end at 0x21FF, so first is 1, last is 2 and two
    // pages are examined.
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(bytes.data()) / pageSize;
    const auto last = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() - 1) / pageSize;
    std::FILE* map = std::fopen("/proc/self/pagemap", "rb");
    if (!map) {
        return std::nullopt;
    }
    int present = 0;
    // The file holds one 8-byte entry per virtual page, so page 2 starts at offset 16. After this
    // seek the entries are read in sequence.
    bool readable = std::fseek(map, static_cast<long>(first * sizeof(std::uint64_t)), SEEK_SET) == 0;
    for (std::uintptr_t page = first; readable && page <= last; ++page) {
        std::uint64_t entry = 0;
        readable = std::fread(&entry, sizeof entry, 1, map) == 1;
        present += (entry >> 63) & 1;
    }
    std::fclose(map);
    // A failed seek or short read discards the partial count, so a caller never mistakes it for
    // pages that were dropped.
    return readable ? std::optional<int>(present) : std::nullopt;
}

void touchEveryPage(std::span<const std::byte> bytes)
{
    // Being volatile, the sink forces the reads to happen; a plain unused variable would let the
    // compiler drop the loop.
    volatile std::uint8_t sink = 0;
    // A step of 512 is far below the usual 4096-byte page, so no full page is jumped over.
    for (std::size_t i = 0; i < bytes.size(); i += 512) {
        sink = sink ^ std::to_integer<std::uint8_t>(bytes[i]);
    }
}

// The test pack is linked into this executable as the client's is, so its
// pages are a read-only mapping of the file. noise.bin does not compress: its
// stream alone spans four pages or more.
TEST(ResourceStorePack, AFileMappedPackGivesBackThePagesItRead)
{
    const std::span<const std::byte> pack = testResourcePack();
    // Faults the pack in first. Without this the starting count could be so low that a later drop
    // would not show.
    touchEveryPage(pack);
    const std::optional<int> before = presentPages(pack);
    if (!before) {
        GTEST_SKIP() << "/proc/self/pagemap cannot be read here";
    }

    const std::optional<ResourceStore> held = ResourceStore::fromPack(pack);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->open(QStringLiteral("/textures/noise.bin")));
    // Both sides are optionals, so a second measurement that fails also fails this check.
    EXPECT_EQ(presentPages(pack), before) << "memory of unknown kind is left alone";

    const std::optional<ResourceStore> mapped =
        ResourceStore::fromPack(pack, ResourceStore::PackMemory::FileMapped);
    ASSERT_TRUE(mapped);
    for (int round = 0; round < 2; ++round) { // the second round reads dropped pages again
        for (const QString& path : storedPaths) {
            const std::optional<QByteArray> bytes = mapped->open(path);
            ASSERT_TRUE(bytes) << path.toStdString();
            EXPECT_EQ(*bytes, fixtureBytes(path)) << path.toStdString();
        }
        // With 20 pages present at the start, at most 17 may remain after a round. If the count
        // cannot be read, value_or puts the starting value on the left, and 20 <= 17 fails instead
        // of passing unnoticed.
        EXPECT_LE(presentPages(pack).value_or(*before), *before - 3);
    }
}

TEST(ResourceStoreDirectory, FollowsThePackRules)
{
    const ResourceStore store = ResourceStore::fromDirectory(QStringLiteral(FIXTURE_DIR));
    EXPECT_TRUE(store.isDirectoryMode());
    for (const QString& path : storedPaths) {
        const std::optional<QByteArray> bytes = store.open(path);
        ASSERT_TRUE(bytes) << path.toStdString();
        EXPECT_EQ(*bytes, fixtureBytes(path));
    }
    // The operating system would itself open several of these spellings, such as a doubled slash
    // or a dot segment, so directory mode has to refuse them by their text.
    for (const QString& path : refusedPaths) {
        EXPECT_FALSE(store.open(path).has_value()) << path.toStdString();
    }
}

TEST(ResourceStoreDirectory, LinksCannotLeadOutOfTheDirectory)
{
    QTemporaryDir outside;
    QTemporaryDir root;
    ASSERT_TRUE(outside.isValid() && root.isValid());
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not a resource");
    secret.close();
    // The first argument is the target and the second the link. One link is the requested file
    // itself, the other a directory in the middle of the path, so checking the last path component
    // alone would not be enough.
    ASSERT_TRUE(QFile::link(secret.fileName(), root.filePath(QStringLiteral("link.txt"))));
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath(QStringLiteral("dir"))));

    const ResourceStore store = ResourceStore::fromDirectory(root.path());
    EXPECT_FALSE(store.open(QStringLiteral("/link.txt")).has_value());
    EXPECT_FALSE(store.open(QStringLiteral("/dir/secret.txt")).has_value());
}

TEST(ResourceStoreDirectory, MissingDirectoryFindsNothing)
{
    // Creating the store on an absent directory does not fail; the absence shows up at lookup as
    // not found.
    const ResourceStore store = ResourceStore::fromDirectory(QStringLiteral("/nonexistent/velmora/resources"));
    EXPECT_TRUE(store.isDirectoryMode());
    EXPECT_FALSE(store.open(QStringLiteral("/textures/shared.txt")).has_value());
}

} // namespace
