#pragma once

#include <QString>

namespace velmora {

// Turns a server's English error text into the short French message the player sees. The
// first matching rule wins; texts no rule recognises are returned unchanged.
QString friendlyError(const QString& text);

} // namespace velmora
