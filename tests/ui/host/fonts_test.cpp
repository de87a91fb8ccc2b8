/*
 * Registers the application's fonts from the embedded resource pack and asks Qt's font database
 * whether the families arrived.
 */
#include "fonts.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

namespace {

TEST(AppFonts, EveryHudFaceRegistersFromTheEmbeddedStore)
{
    const std::optional<ResourceStore> store = ResourceStore::fromPack(velmoraResourcePack());
    ASSERT_TRUE(store);
    // The count is of registered fonts, not families: ten of them make up the three families
    // below.
    EXPECT_EQ(velmora::registerAppFonts(*store), 10);

    const QStringList families = QFontDatabase::families();
    for (const char* family : {"Chakra Petch", "Rajdhani", "JetBrains Mono"}) {
        EXPECT_TRUE(families.contains(QLatin1String(family))) << family;
    }
    EXPECT_TRUE(QFontDatabase::isFixedPitch(QStringLiteral("JetBrains Mono")));
}

TEST(AppFonts, AnEmptyStoreRegistersNothing)
{
    EXPECT_EQ(velmora::registerAppFonts(ResourceStore()), 0);
}

} // namespace
