#pragma once
#include <string_view>

namespace rt {

struct TextFormat;

// Measures text for layout. Text fields wrap and auto-size through it, so a
// deterministic implementation makes layouts testable.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    virtual double width(std::string_view utf8, const TextFormat& format) const = 0;
    virtual double lineHeight(const TextFormat& format) const = 0;
    virtual double ascent(const TextFormat& format) const = 0;
};

}  // namespace rt
