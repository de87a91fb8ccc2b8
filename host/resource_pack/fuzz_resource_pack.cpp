// libFuzzer entry: a packed resource tree is read by the store; a malformed pack is refused
// (no store) and a well-formed one answers every lookup (bytes or "not found") without
// crashing or reading outside the pack.
#include "resource_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto store = ResourceStore::fromPack(std::span(reinterpret_cast<const std::byte*>(data), size));
    if (!store) {
        return 0;
    }
    const QStringList paths = store->paths();
    for (const QString& path : paths) {
        check(ResourceStore::isWellFormedPath(path));
        check(store->contains(path));
        (void)store->open(path);
    }
    for (const QString& path : {QStringLiteral("/"), QStringLiteral("/../x"), QStringLiteral("relative")}) {
        check(!store->contains(path) && !store->open(path));
    }
    return 0;
}
