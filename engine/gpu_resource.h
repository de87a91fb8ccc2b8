#pragma once

namespace velmora::engine {

// Backend data attached to a geometry or texture (buffers, texture names).
// A backend subclasses it; destroying it hands the GPU objects back to the
// backend, which deletes them when its context is current.
class GpuResource
{
public:
    virtual ~GpuResource() = default;
};

} // namespace velmora::engine
