#pragma once
#include "runtime/services/UrlOpener.h"

namespace qtfront {

// Hands tel:, mailto: and web addresses to the desktop.
class UrlOpenerQt : public rt::UrlOpener {
  public:
    void open(const std::string& url) override;
};

}  // namespace qtfront
