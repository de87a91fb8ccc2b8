/*
 * Parses hex colour text strictly: a character that is no hex digit or an unsupported length gives
 * an invalid QColor instead of a guess.
 */
#include "css_color.h"

namespace velmora {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

} // namespace

QColor cssColor(QStringView text)
{
    text = text.trimmed();
    if (text.size() < 4 || text.front() != u'#') {
        return {};
    }
    const QStringView digits = text.mid(1);
    int values[8] = {};
    // Stops at eight digits so that longer text cannot run past values; its length is refused
    // below.
    for (qsizetype i = 0; i < digits.size() && i < 8; ++i) {
        values[i] = hexDigit(digits[i]);
        if (values[i] < 0) {
            return {};
        }
    }
    switch (digits.size()) {
    case 3:
        // Times 17 doubles the digit: f is 15 and gives 255, 8 gives 136, the same as ff and 88.
        return QColor(values[0] * 17, values[1] * 17, values[2] * 17);
    case 6:
        return QColor(values[0] * 16 + values[1], values[2] * 16 + values[3], values[4] * 16 + values[5]);
    case 8:
        return QColor(values[0] * 16 + values[1], values[2] * 16 + values[3], values[4] * 16 + values[5],
                      values[6] * 16 + values[7]);
    default:
        return {};
    }
}

} // namespace velmora
