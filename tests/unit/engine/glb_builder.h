/*
 * Builds a .glb file in memory from a JSON text and a binary buffer, with numbers written low byte
 * first. appendValues fills the buffer beforehand, and its growing size gives the offsets the JSON
 * has to name.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Packs a glTF JSON text and one binary buffer into a .glb container.
inline std::vector<std::uint8_t> makeGlb(std::string json, std::vector<std::uint8_t> bin)
{
    // Chunks must be multiples of 4 bytes long. JSON is padded with spaces, which a parser skips,
    // and the buffer with zeros.
    while (json.size() % 4)
        json += ' ';
    while (bin.size() % 4)
        bin.push_back(0);
    std::vector<std::uint8_t> out;
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    };
    // 12 bytes of file header and 8 for each chunk header; an empty buffer gets no chunk.
    const std::uint32_t total =
        12 + 8 + std::uint32_t(json.size()) + (bin.empty() ? 0 : 8 + std::uint32_t(bin.size()));
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(total);
    u32(std::uint32_t(json.size()));
    u32(0x4E4F534A); // JSON
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        u32(std::uint32_t(bin.size()));
        u32(0x004E4942); // BIN
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

// Appends plain values to a binary buffer.
template <typename T> void appendValues(std::vector<std::uint8_t>& bin, const std::vector<T>& values)
{
    // Copies the values in the machine's byte order, which must be little-endian to suit glTF.
    const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
    bin.insert(bin.end(), p, p + values.size() * sizeof(T));
}
