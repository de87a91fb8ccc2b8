/*
 * Loads a fixed list of font files from the store into Qt's font database, one at a time, so that
 * one failure does not stop the rest.
 */
#include "fonts.h"

#include "resource_store.h"

#include <QFontDatabase>
#include <QStringList>

namespace velmora {

int registerAppFonts(const ResourceStore& store)
{
    static const char* const faces[] = {
        "chakra-petch-latin-500-normal.ttf", "chakra-petch-latin-600-normal.ttf",
        "chakra-petch-latin-700-normal.ttf", "rajdhani-latin-400-normal.ttf",
        "rajdhani-latin-500-normal.ttf",     "rajdhani-latin-600-normal.ttf",
        "rajdhani-latin-700-normal.ttf",     "jetbrains-mono-latin-400-normal.ttf",
        "jetbrains-mono-latin-500-normal.ttf", "jetbrains-mono-latin-700-normal.ttf",
    };
    int registered = 0;
    for (const char* face : faces) {
        const std::optional<QByteArray> bytes = store.open(QStringLiteral("/fonts/") + QLatin1String(face));
        // The id is -1 on failure and 0 is a valid font, hence >= 0. `bytes` must be tested first
        // because it is dereferenced next.
        if (bytes && QFontDatabase::addApplicationFontFromData(*bytes) >= 0) {
            ++registered;
        }
    }
    return registered;
}

} // namespace velmora
