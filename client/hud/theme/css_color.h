#pragma once

#include <QColor>
#include <QStringView>

namespace velmora {

// Reads a colour written the way our design tokens are: "#RGB", "#RRGGBB" or
// "#RRGGBBAA" with the alpha LAST (CSS order). Qt's own parser reads eight
// digits as #AARRGGBB, so every 8-digit token must come through here.
// Anything else yields an invalid QColor.
QColor cssColor(QStringView text);

} // namespace velmora
