/*
 * Exercises a store that keeps GL program binaries as files in one folder, using real temporary
 * folders. Programs go in through save and come back through load under an identity string, and a
 * second store over the same folder must find what the first one wrote. The tests then damage the
 * file on disk and overfill the folder, where load has to answer with nothing instead of stale or
 * broken bytes.
 */
#include "program_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

engine::gl::ProgramBinary binaryOf(std::vector<std::uint8_t> bytes, GLenum format = 0x8741)
{
    engine::gl::ProgramBinary binary;
    binary.format = format;
    binary.bytes = std::move(bytes);
    return binary;
}

QStringList programFilesIn(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("*.glprogram")}, QDir::Files);
}

} // namespace

TEST(ProgramFiles, KeepsEachProgramUnderItsIdentity)
{
    QTemporaryDir root;
    const QString directory = root.filePath(QStringLiteral("cache/gl-programs")); // made on first save
    const engine::gl::ProgramBinaryStore store = world::programFiles(directory);

    EXPECT_FALSE(store.load("driver\nvertex"));
    // The identity starts with the driver, so the same program name under another driver is a
    // different entry; the unusual format shows that the format is stored along with the bytes.
    store.save("driver\nlit", binaryOf({1, 2, 3, 4}, 0x1234));
    store.save("driver\nbasic", binaryOf({9, 8}));
    EXPECT_EQ(programFilesIn(directory).size(), 2);

    // Another store over the same folder: the next run.
    const engine::gl::ProgramBinaryStore next = world::programFiles(directory);
    const auto lit = next.load("driver\nlit");
    ASSERT_TRUE(lit);
    EXPECT_EQ(lit->format, 0x1234u);
    EXPECT_EQ(lit->bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(next.load("other driver\nlit")) << "a program of another driver is not found";

    // Written again (the driver refused it): replaced, not added.
    next.save("driver\nlit", binaryOf({5}));
    EXPECT_EQ(next.load("driver\nlit")->bytes, std::vector<std::uint8_t>{5});
    EXPECT_EQ(programFilesIn(directory).size(), 2);
}

TEST(ProgramFiles, DamagedFilesAreNotFound)
{
    QTemporaryDir root;
    const engine::gl::ProgramBinaryStore store = world::programFiles(root.path());
    store.save("lit", binaryOf({1, 2, 3, 4, 5, 6, 7, 8}));
    const QStringList files = programFilesIn(root.path());
    ASSERT_EQ(files.size(), 1);
    const QString path = root.filePath(files.front());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();

    // Every variant is derived from the good file, so one thing is wrong at a time. The XGLP case
    // swaps the first four bytes for four others, which leaves the length right and only the
    // leading mark wrong.
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"cut short", good.left(good.size() - 3)},
        {"longer than it says", good + QByteArray("xx")},
        {"header only", good.left(16)},
        {"not ours", QByteArray("XGLP") + good.mid(4)},
        {"empty", QByteArray()},
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(bytes);
        damaged.close();
        EXPECT_FALSE(store.load("lit"));
    }
}

TEST(ProgramFiles, TheFolderKeepsOnlyTheNewestPrograms)
{
    QTemporaryDir root;
    const engine::gl::ProgramBinaryStore store = world::programFiles(root.path(), 3);
    const QDateTime longAgo = QDateTime::currentDateTime().addSecs(-100);
    for (int i = 0; i < 5; ++i) {
        // The names on disk are chosen by the store, so the new file is found by comparing the
        // listing before and after the save.
        const QStringList before = programFilesIn(root.path());
        store.save("program " + std::to_string(i), binaryOf({std::uint8_t(i)}));
        // Each program a second older than the next, whatever the file
        // system's clock resolution.
        for (const QString& name : programFilesIn(root.path())) {
            if (!before.contains(name)) {
                QFile file(root.filePath(name));
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Times run from 100 seconds ago for program 0 to 96 for program 4, so a file just
                // being saved is newer than those before it. With a limit of 3, saving program 3
                // pushes out 0 and saving program 4 pushes out 1, which leaves 2, 3 and 4.
                // ReadWrite without Truncate keeps the contents loadable.
                ASSERT_TRUE(file.setFileTime(longAgo.addSecs(i), QFileDevice::FileModificationTime));
            }
        }
    }
    EXPECT_EQ(programFilesIn(root.path()).size(), 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(store.load("program " + std::to_string(i)).has_value(), i >= 2) << i;
    }
}
