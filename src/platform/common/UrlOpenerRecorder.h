#pragma once
// Keeps the addresses the app asked to open outside itself, in order. The
// runner's device has nothing else; the scripted window puts it where the
// desktop would be, so a test never starts a browser or a mail program.
#include <cstddef>
#include <string>
#include <vector>

#include "runtime/services/UrlOpener.h"

namespace common {

class UrlOpenerRecorder : public rt::UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }

    // The addresses kept since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out(opened.begin() + static_cast<std::ptrdiff_t>(taken_),
                                     opened.end());
        taken_ = opened.size();
        return out;
    }

    std::vector<std::string> opened;

  private:
    size_t taken_ = 0;
};

}  // namespace common
