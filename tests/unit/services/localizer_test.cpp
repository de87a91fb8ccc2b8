/*
 * Tests how the localizer picks and stores its locale, fills placeholders and offers its two
 * languages. The fixture empties QSettings around each test, because a locale left under
 * "qv_locale" would decide how the next Localizer starts. A restart is imitated by building a
 * second Localizer on the same settings.
 */
#include "localizer.h"

#include <QSettings>
#include <gtest/gtest.h>

using velmora::LocaleChoice;
using velmora::Localizer;

namespace {

class LocalizerTest : public ::testing::Test
{
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

} // namespace

TEST_F(LocalizerTest, StartsInFrenchAndLeavesAnUnknownStoredLocaleAlone)
{
    EXPECT_EQ(Localizer().getLocale(), "fr");
    QSettings().setValue("qv_locale", "de");
    // The fallback to French must not be written back, so the next line looks at the stored value
    // after a Localizer has been built on it.
    EXPECT_EQ(Localizer().getLocale(), "fr");
    EXPECT_EQ(QSettings().value("qv_locale").toString(), "de");
}

TEST_F(LocalizerTest, ChosenLocaleSurvivesARestart)
{
    Localizer first;
    first.setLocale("en");
    EXPECT_EQ(QSettings().value("qv_locale").toString(), "en");

    const Localizer restarted;
    EXPECT_EQ(restarted.getLocale(), "en");
    EXPECT_EQ(restarted.translate("email"), "Email");
    EXPECT_EQ(restarted.translate("password"), "Password");
    EXPECT_EQ(restarted.translate("login"), "Login");
}

TEST_F(LocalizerTest, TranslatesWithPlaceholderRules)
{
    const QString mapHintFr = Localizer::dictionary("fr").value("mapHint");
    const struct
    {
        const char* locale;
        const char* key;
        // std::nullopt is a call without values, which leaves the placeholders in the text. With a
        // map, a name that is missing keeps its braces ("3:{y}"), and so does an invalid QVariant,
        // while 0 and "" count as values and are filled in.
        std::optional<QVariantMap> values;
        QString expected;
    } cases[] = {
        {"fr", "mapError", QVariantMap{{"error", "boom"}}, "Erreur carte : boom"},
        {"en", "placedFacility", QVariantMap{{"facility", "Mine"}, {"planet", "Kepler"}, {"x", 3}},
         "Placed Mine on Kepler at 3:{y}"},
        {"fr", "mapHint", std::nullopt, mapHintFr},
        {"en", "mapHint", QVariantMap{{"rings", 2}, {"planets", 5}},
         "2 orbits, 5 planets. Drag: orbit, Wheel: zoom, Click: select. Surface mode: click directly on "
         "surface "
         "to build."},
        {"en", "noSuchKey", std::nullopt, "noSuchKey"},
        {"fr", "noSuchKey", QVariantMap{{"a", 1}}, "noSuchKey"},
        {"en", "buildFailed", QVariantMap{{"error", 0}}, "Build failed: 0"},
        {"en", "buildFailed", QVariantMap{{"error", ""}}, "Build failed: "},
        {"en", "buildFailed", QVariantMap{{"error", QVariant()}}, "Build failed: {error}"},
        {"fr", "buildFailed", QVariantMap{{"error", "{x}"}}, QString::fromUtf8("Échec construction : {x}")},
        {"fr", "logout", std::nullopt, QString::fromUtf8("Déconnexion")},
    };
    // The mapHint row without values expects the raw dictionary text, so it proves something only
    // if that text really holds placeholders.
    ASSERT_TRUE(mapHintFr.contains("{rings}") && mapHintFr.contains("{planets}"));
    Localizer localizer;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key);
        localizer.setLocale(c.locale);
        EXPECT_EQ(localizer.translate(c.key, c.values), c.expected);
    }
}

TEST_F(LocalizerTest, BothDictionariesHoldTheSameKeys)
{
    const auto en = Localizer::dictionary("en");
    const auto fr = Localizer::dictionary("fr");
    // Adding a text means raising this count and adding the key to both dictionaries.
    EXPECT_EQ(en.size(), 24);
    EXPECT_EQ(QSet<QString>(en.keyBegin(), en.keyEnd()), QSet<QString>(fr.keyBegin(), fr.keyEnd()));
}

TEST_F(LocalizerTest, OffersFrenchThenEnglishWithTheCurrentOneSelected)
{
    const QList<LocaleChoice> expected{{"FR", "fr", false}, {"EN", "en", true}};
    EXPECT_EQ(Localizer::localeChoices("en"), expected);
    EXPECT_TRUE(Localizer::localeChoices("fr").first().selected);
}
