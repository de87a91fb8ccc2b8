#pragma once

#include "ports.h"
#include "shared_state.h"

#include <functional>

namespace velmora {

class HudFrame;

// Points the account flow's HUD entries at `frame`.
void connectHudPort(HudPort& port, HudFrame& frame);

// Points `syncSurfaceHud` at `frame`: the HUD is in surface mode exactly while
// `surface` shows the refreshed planet and no interior is open
// (`interiorActive` may be empty); in it the planet panel is redrawn from
// `surface`, out of it the panel is hidden.
void connectSurfaceHud(HudPort& port, HudFrame& frame, const SurfaceState& surface,
                       std::function<bool()> interiorActive);

} // namespace velmora
