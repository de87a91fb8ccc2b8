#pragma once

#include "ports.h"

namespace velmora {

class HudFrame;

// Points the account flow's HUD entries at `frame`. Entries that belong to the
// palette's costs and the research panel are left for those parts.
void connectHudPort(HudPort& port, HudFrame& frame);

} // namespace velmora
