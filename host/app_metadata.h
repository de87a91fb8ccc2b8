#pragma once

#include <QSize>
#include <QString>

#include <array>

// What the executable says about itself, and the settings of its one window.
namespace velmora::app {

inline constexpr const char* productName = "Velmora";
inline constexpr const char* fileDescription = "Velmora";
inline constexpr const char* version = "0.1.0";
inline constexpr const char* organizationName = "Velmora";
inline constexpr const char* organizationDomain = "velmora.game";
// Reverse-domain application identifier; also the desktop entry's name.
inline constexpr const char* applicationId = "game.velmora.Velmora";

inline constexpr const char* windowLabel = "main";
inline constexpr const char* windowTitle = "Velmora";
inline constexpr QSize initialWindowSize{1280, 800};
inline constexpr QSize minimumWindowSize{1024, 600};

// Sizes of the executable's icon group, in the order they are stored.
inline constexpr std::array<int, 6> iconSizes{32, 16, 24, 48, 64, 256};

} // namespace velmora::app
