/*
 * Text metrics worked out from the font size alone; width counts code points, so a bold "abc" at
 * size 10 measures 3 * 10 * 0.6 = 18.
 */
#include "platform/headless/TextMeasureFixed.h"

#include "runtime/display/TextFormat.h"
#include "runtime/text/Utf8.h"

namespace headless {

double TextMeasureFixed::width(std::string_view utf8, const rt::TextFormat& format) const {
    return rt::utf8::codePointCount(utf8) * format.size * (format.bold ? 0.6 : 0.55);
}

double TextMeasureFixed::lineHeight(const rt::TextFormat& format) const {
    return 1.2 * format.size;
}

double TextMeasureFixed::ascent(const rt::TextFormat& format) const {
    return 0.95 * format.size;
}

}  // namespace headless
