#pragma once

#include <QLoggingCategory>

// Developer log areas. The host's message pattern prints the category name in
// brackets before the text, so qCInfo(lcWs) << "Connected" reads "[WS] Connected".
Q_DECLARE_LOGGING_CATEGORY(lcWs)      // realtime channel
Q_DECLARE_LOGGING_CATEGORY(lcQv)      // planet images
Q_DECLARE_LOGGING_CATEGORY(lcSurface) // model loads on the planet surface

namespace velmora {

// The message pattern that gives every categorised line its "[AREA] " prefix.
inline constexpr const char* logMessagePattern =
    "%{if-category}[%{category}] %{endif}%{message}";

} // namespace velmora
