#pragma once

// The measures of the HUD panels' drop shadow (0, 8 px, blur 32 px,
// #00000059), shared by the image generator and the view that stretches it.
namespace velmora::theme::panelShadow {

inline constexpr int offset = 8;      // down from the panel
inline constexpr int blurRadius = 32; // a Gaussian of sigma 16
inline constexpr int alpha = 0x59;    // at full strength
// How far the image reaches beyond the panel: 2.5 sigma, past which the
// shadow is under 0.2 % alpha.
inline constexpr int outside = 40;
// How far each corner patch reaches into the panel; panels are at least
// twice that on each side, so corners are never squeezed.
inline constexpr int inside = 16;
// The nine-patch border on every side, and the image's size.
inline constexpr int border = outside + inside;
inline constexpr int imageSize = 2 * border + 1;

} // namespace velmora::theme::panelShadow
