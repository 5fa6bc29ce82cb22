#include "runtime/text/TextMeasureFixed.h"

#include "runtime/display/TextFormat.h"
#include "runtime/text/Utf8.h"

namespace rt {

double TextMeasureFixed::width(std::string_view utf8, const TextFormat& format) const {
    // A condensed face sets its letters about a tenth closer.
    const double condensed = format.font.find("Condensed") != std::string::npos ? 0.9 : 1;
    return utf8::codePointCount(utf8) * format.size * (format.bold ? 0.6 : 0.55) * condensed;
}

double TextMeasureFixed::lineHeight(const TextFormat& format) const {
    return 1.2 * format.size;
}

double TextMeasureFixed::ascent(const TextFormat& format) const {
    return 0.95 * format.size;
}

}  // namespace rt
