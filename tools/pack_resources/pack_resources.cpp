// Packs a resource tree into one blob: every distinct file content is stored
// once, Brotli-compressed at the highest quality, and every path points at
// its content. Usage: velmora_pack_resources <resource-dir> <output-file>

#include "pack_format.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One distinct file content: its compressed bytes, and the size before compression, which ends up
// as the last number of the blob's row in the output.
struct Blob
{
    std::string compressed;
    std::uint64_t originalSize = 0;
};

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& data)
{
    // `size` plays two roles: it goes into the encoder as the capacity of `out` and comes back as
    // the number of bytes written, so `out` has to be cut to it afterwards.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0) {
        size = data.size() + 1024; // the bound is 0 only for absurd inputs
    }
    std::string out(size, '\0');
    const int ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                                         data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                         reinterpret_cast<std::uint8_t*>(out.data()));
    if (!ok) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

void put32(std::string& out, std::uint32_t v)
{
    // Shifting emits the least significant byte first whatever the host's byte order: 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: velmora_pack_resources <resource-dir> <output-file>\n";
        return 2;
    }
    try {
        const fs::path root = fs::canonical(argv[1]);

        // Resource path → file, in a stable order so that builds are reproducible.
        std::map<std::string, fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            // The generic form uses forward slashes on every platform, so `<root>/img/a.png` is
            // stored as `/img/a.png` on Windows too.
            const std::string rel = fs::relative(entry.path(), root).generic_string();
            files.emplace("/" + rel, entry.path());
        }

        std::map<std::string, std::uint32_t> blobOfContent; // content → blob index
        std::vector<Blob> blobs;
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        for (const auto& [path, file] : files) {
            std::string content = readFile(file);
            // The whole content is the key, not a hash, so two paths share a blob only when their
            // bytes are identical. Blob numbers follow the first use in path order.
            auto it = blobOfContent.find(content);
            if (it == blobOfContent.end()) {
                const auto index = static_cast<std::uint32_t>(blobs.size());
                // This has to come before the next statement, which moves `content` into the map.
                blobs.push_back({compress(content), content.size()});
                it = blobOfContent.emplace(std::move(content), index).first;
            }
            entries.emplace_back(path, it->second);
        }

        // Layout: magic, version, entry count and blob count, then the entries (path length, path
        // bytes, blob index), then one 24-byte row per blob, then the compressed data. Paths carry
        // no terminator, so a reader depends on the length.
        std::string out(velmora::pack::magic, sizeof velmora::pack::magic);
        put32(out, velmora::pack::version);
        put32(out, static_cast<std::uint32_t>(entries.size()));
        put32(out, static_cast<std::uint32_t>(blobs.size()));
        for (const auto& [path, blob] : entries) {
            put32(out, static_cast<std::uint32_t>(path.size()));
            out += path;
            put32(out, blob);
        }
        // Offsets count from the start of the compressed data, not of the file: blobs of 100 and
        // 40 compressed bytes get offsets 0 and 100. The data loop below must therefore keep the
        // order of this one.
        std::uint64_t offset = 0;
        for (const Blob& blob : blobs) {
            put64(out, offset);
            put64(out, blob.compressed.size());
            put64(out, blob.originalSize);
            offset += blob.compressed.size();
        }
        for (const Blob& blob : blobs) {
            out += blob.compressed;
        }

        const fs::path target(argv[2]);
        const fs::path temp = target.string() + ".tmp";
        {
            // Writing goes to the temporary name, so a throw here leaves an existing target
            // untouched. The inner scope closes the stream before the rename, which Windows can
            // refuse for an open file.
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            file.write(out.data(), static_cast<std::streamsize>(out.size()));
            if (!file) {
                throw std::runtime_error("cannot write " + temp.string());
            }
        }
        fs::rename(temp, target);
        std::cout << "packed " << entries.size() << " files as " << blobs.size() << " blobs, " << out.size()
                  << " bytes\n";
    } catch (const std::exception& e) {
        std::cerr << "velmora_pack_resources: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
