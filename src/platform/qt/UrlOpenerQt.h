#pragma once
#include <string>

#include "runtime/services/UrlOpener.h"

namespace qtfront {

// Hands tel:, mailto: and web addresses to the desktop. The addresses come
// from the remote configuration, so nothing else (file:, a program's own
// scheme) is ever handed on.
//
// A scripted window keeps the addresses it lets through instead of handing
// them on: scripts drive tests under xvfb-run, where no browser or mail
// program may start, and `opened` reads what would have left.
class UrlOpenerQt : public rt::UrlOpener {
  public:
    // desktop: where allowed addresses go; null for the desktop itself.
    explicit UrlOpenerQt(rt::UrlOpener* desktop = nullptr) : desktop_(desktop) {}

    void open(const std::string& url) override;
    static bool allowed(const std::string& url);

  private:
    rt::UrlOpener* desktop_;
};

}  // namespace qtfront
