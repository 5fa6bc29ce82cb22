#pragma once
#include <string>

#include "runtime/services/UrlOpener.h"

namespace qtfront {

// Hands tel:, mailto: and web addresses to the desktop. The addresses come
// from the remote configuration, so nothing else (file:, a program's own
// scheme) is ever handed on.
class UrlOpenerQt : public rt::UrlOpener {
public:
    void open(const std::string& url) override;
    static bool allowed(const std::string& url);
};

}  // namespace qtfront
