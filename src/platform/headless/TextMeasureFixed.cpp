#include "platform/headless/TextMeasureFixed.h"

#include "runtime/display/TextFormat.h"

namespace headless {

int TextMeasureFixed::codePoints(std::string_view utf8) {
    int n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

double TextMeasureFixed::width(std::string_view utf8, const rt::TextFormat& format) const {
    return codePoints(utf8) * format.size * (format.bold ? 0.6 : 0.55);
}

double TextMeasureFixed::lineHeight(const rt::TextFormat& format) const {
    return 1.2 * format.size;
}

double TextMeasureFixed::ascent(const rt::TextFormat& format) const {
    return 0.95 * format.size;
}

}  // namespace headless
