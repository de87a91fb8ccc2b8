#pragma once

#include <cstdint>

// Layout of a packed resource tree (all integers little-endian):
//
//   magic "VRSP" | u32 version | u32 entryCount | u32 blobCount
//   entryCount × { u32 pathLength | path bytes (UTF-8) | u32 blobIndex }   sorted by path
//   blobCount  × { u64 offset | u64 storedSize | u64 originalSize }       offset from the data start
//   data: the Brotli streams, one per distinct file content
//
// Shared by the build-time packer and the run-time store so both sides agree.
namespace velmora::pack {

inline constexpr char magic[4] = {'V', 'R', 'S', 'P'};
inline constexpr std::uint32_t version = 1;

} // namespace velmora::pack
