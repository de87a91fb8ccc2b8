#pragma once

namespace velmora::engine {

// Mouse buttons as the controls see them.
enum class PointerButton { Primary, Middle, Secondary };

} // namespace velmora::engine
