/*
 * Forwards each call to a free function in velmora.
 */
#include "theme_tools.h"

#include "css_color.h"
#include "french_format.h"
#include "icon_set.h"

QColor ThemeTools::css(const QString& text) const
{
    return velmora::cssColor(text);
}

QString ThemeTools::iconPath(const QString& key) const
{
    return velmora::iconPathData(key);
}

QStringList ThemeTools::iconKeys() const
{
    // Without the qualifier this would name the member itself and recurse without end.
    return velmora::iconKeys();
}

QString ThemeTools::number(double value, int maxFractionDigits) const
{
    return velmora::formatFrenchNumber(value, maxFractionDigits);
}
