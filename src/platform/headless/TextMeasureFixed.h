#pragma once
// Deterministic text metrics, so that layouts are the same on every machine:
// each character is 0.55 of the size wide (0.6 bold), a line 1.2 sizes high.
#include "runtime/services/TextMeasure.h"

namespace headless {

class TextMeasureFixed : public rt::TextMeasure {
  public:
    double width(std::string_view utf8, const rt::TextFormat& format) const override;
    double lineHeight(const rt::TextFormat& format) const override;
    double ascent(const rt::TextFormat& format) const override;

};

}  // namespace headless
