/*
 * Checks the theme's colour reading, French number text and icon outlines against tables of input
 * and expected output. Colours are compared as packed RGBA values, so alpha counts as much as red,
 * green and blue, while malformed texts must give an invalid QColor. Numbers and icon paths are
 * compared as whole strings, down to the kind of space between digits.
 */
#include "css_color.h"
#include "french_format.h"
#include "icon_set.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

namespace {

using velmora::cssColor;
using velmora::formatFrenchNumber;

TEST(CssColor, ReadsAlphaLast)
{
    struct Case
    {
        const char* text;
        QColor expected;
    };
    const Case cases[] = {
        {"#b4dcff2e", QColor(0xb4, 0xdc, 0xff, 0x2e)}, // Qt itself would read 0xb4 as alpha
        {"#5CF3FF", QColor(0x5c, 0xf3, 0xff)},
        {"#fff", QColor(255, 255, 255)},
        {" #04060f ", QColor(4, 6, 15)},
        {"#00000000", QColor(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        const QColor colour = cssColor(QString::fromLatin1(c.text));
        EXPECT_EQ(colour.rgba(), c.expected.rgba()) << c.text;
    }
    for (const char* bad : {"", "#", "b4dcff2e", "#b4dcff2", "#gggggg", "#12345", "red", "#b4dcff2e00"}) {
        EXPECT_FALSE(cssColor(QString::fromLatin1(bad)).isValid()) << bad;
    }
}

TEST(FrenchNumber, GroupsWithNarrowNoBreakSpaceAndUsesDecimalComma)
{
    const QString nnbsp(QChar(0x202F));
    struct Case
    {
        double value;
        int decimals;
        QString expected;
    };
    // Values are rounded to the given decimals and trailing zeros are dropped: 9.999 at two
    // decimals rounds to 10,00 and shows as 10. A negative value that rounds to zero loses its
    // sign, 2.5 rounds up to 3, and NaN shows as 0.
    const Case cases[] = {
        {12345, 0, QStringLiteral("12") + nnbsp + QStringLiteral("345")},
        {0, 0, QStringLiteral("0")},
        {999, 0, QStringLiteral("999")},
        {1000, 0, QStringLiteral("1") + nnbsp + QStringLiteral("000")},
        {1234567.891, 2, QStringLiteral("1") + nnbsp + QStringLiteral("234") + nnbsp + QStringLiteral("567,89")},
        {3.5, 2, QStringLiteral("3,5")},
        {9.999, 2, QStringLiteral("10")},
        {-1600, 0, QStringLiteral("-1") + nnbsp + QStringLiteral("600")},
        {-0.2, 0, QStringLiteral("0")},
        {2.5, 0, QStringLiteral("3")},
        {std::numeric_limits<double>::quiet_NaN(), 0, QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatFrenchNumber(c.value, c.decimals), c.expected) << c.value;
    }
    // The unit is set off with U+00A0, not with the U+202F that groups digits; the two look alike
    // in an editor, so keep the code points explicit.
    EXPECT_EQ(velmora::formatCredits(300), QStringLiteral("300") + QChar(0x00A0) + QStringLiteral("¢"));
}

TEST(IconSet, HoldsTheTwentyFourKeysInOrder)
{
    const QStringList keys = velmora::iconKeys();
    ASSERT_EQ(keys.size(), 24);
    EXPECT_EQ(keys.first(), QStringLiteral("credit"));
    EXPECT_EQ(keys.last(), QStringLiteral("chev"));
    // A set drops duplicates, so an unchanged size means that no key occurs twice.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 24);
    for (const QString& key : keys) {
        EXPECT_FALSE(velmora::iconPathData(key).isEmpty()) << key.toStdString();
    }
}

TEST(IconSet, CirclesBecomeTwoArcsAndUnknownKeysAreEmpty)
{
    // This circle has centre (12, 12) and radius 9: the path starts at x = 12 - 9 = 3, draws one
    // arc 18 to the right and a second one 18 back.
    EXPECT_EQ(velmora::iconPathData(QStringLiteral("clock")),
              QStringLiteral("M3 12a9 9 0 1 0 18 0a9 9 0 1 0 -18 0 M12 7v5l4 2"));
    EXPECT_EQ(velmora::iconPathData(QStringLiteral("rocket")),
              QStringLiteral("M12 3c4 4 5 8 5 11h-4l-2 7-2-7H7c0-3 1-7 5-11Z M10.5 10a1.5 1.5 0 1 0 3 0a1.5 1.5 0 1 0 -3 0"));
    EXPECT_TRUE(velmora::iconPathData(QStringLiteral("nope")).isEmpty());
    EXPECT_TRUE(velmora::iconPathData(QString()).isEmpty());
}

} // namespace
