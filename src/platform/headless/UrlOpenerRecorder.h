#pragma once
#include <string>
#include <vector>

#include "runtime/services/UrlOpener.h"

namespace headless {

// Keeps the addresses the app asked to open outside itself.
class UrlOpenerRecorder : public rt::UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

}  // namespace headless
