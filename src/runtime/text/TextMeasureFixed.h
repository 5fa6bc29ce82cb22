#pragma once
// Deterministic text metrics, so that layouts are the same on every machine:
// each character is 0.55 of the size wide (0.6 bold; nine tenths of that in
// a condensed face), a line 1.2 sizes high.
// Tests use them, and text fields fall back on them when no measure service
// is installed.
#include "runtime/services/TextMeasure.h"

namespace rt {

class TextMeasureFixed : public TextMeasure {
  public:
    double width(std::string_view utf8, const TextFormat& format) const override;
    double lineHeight(const TextFormat& format) const override;
    double ascent(const TextFormat& format) const override;
};

}  // namespace rt
