/*
 * Rounds a number once to a whole count of its smallest decimal unit, then builds the French text
 * from that count's digits.
 */
#include "french_format.h"

#include <algorithm>
#include <cmath>

namespace velmora {

QString formatFrenchNumber(double value, int maxFractionDigits)
{
    if (!std::isfinite(value)) {
        value = 0;
    }
    maxFractionDigits = std::clamp(maxFractionDigits, 0, 6);
    const double scale = std::pow(10.0, maxFractionDigits);
    const double rounded = std::round(std::abs(value) * scale);
    // Tested after rounding: -0.4 without decimals reads as 0, not -0.
    const bool negative = value < 0 && rounded != 0;

    // Split into whole and fractional digits on the rounded integer so that
    // 9.999 with two decimals becomes "10", not "9,100".
    const QString digits = QString::number(rounded, 'f', 0).rightJustified(maxFractionDigits + 1, u'0');
    // The zero padding leaves at least one whole digit: 0.05 with two decimals is 5, padded to 005
    // and split into 0 and 05.
    const QString whole = digits.left(digits.size() - maxFractionDigits);
    QString fraction = digits.right(maxFractionDigits);
    while (fraction.endsWith(u'0')) {
        fraction.chop(1);
    }

    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // Counts from the right: in 12345 the space goes before index 2, where three digits
        // remain.
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            grouped.append(QChar(0x202F));
        }
        grouped.append(whole[i]);
    }
    QString out = negative ? QStringLiteral("-") + grouped : grouped;
    if (!fraction.isEmpty()) {
        out += u',' + fraction;
    }
    return out;
}

QString formatCredits(double value)
{
    return formatFrenchNumber(value) + QChar(0x00A0) + QStringLiteral("¢");
}

} // namespace velmora
