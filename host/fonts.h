#pragma once

class ResourceStore;

namespace velmora {

// Registers the HUD typefaces (Chakra Petch, Rajdhani, JetBrains Mono) from
// the resource store with the application's font database. A face that is
// missing or unreadable is skipped: text then falls back to the theme's
// sans-serif and monospace families. Returns how many faces were registered.
int registerAppFonts(const ResourceStore& store);

} // namespace velmora
