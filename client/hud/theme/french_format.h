#pragma once

#include <QString>

namespace velmora {

// A number the way French players read it: groups of three digits parted by
// a narrow no-break space (U+202F) and a decimal comma, at most
// `maxFractionDigits` decimals with trailing zeros dropped ("12 345", "3,5").
// Non-finite values read as "0".
QString formatFrenchNumber(double value, int maxFractionDigits = 0);

// A credit amount: the number followed by a no-break space and "¢".
QString formatCredits(double value);

} // namespace velmora
