#pragma once

// The client's resources as the executable packs them (tests that link
// velmora_host_core and velmora_resources).

#include "resource_store.h"
#include "velmora_resources.h"

namespace velmora::test {

inline const ResourceStore& packedResources()
{
    static const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    return store;
}

} // namespace velmora::test
