#pragma once
// Text metrics of the fonts the window really draws with.
#include "runtime/services/TextMeasure.h"

namespace qtfront {

class TextMeasureQt : public rt::TextMeasure {
  public:
    double width(std::string_view utf8, const rt::TextFormat& format) const override;
    double lineHeight(const rt::TextFormat& format) const override;
    double ascent(const rt::TextFormat& format) const override;
};

}  // namespace qtfront
