#pragma once
#include <string>

namespace rt {

// Opens an address outside the application (tel:, mailto:, web pages).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

}  // namespace rt
