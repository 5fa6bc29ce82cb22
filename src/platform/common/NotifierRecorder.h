#pragma once
// Notifications kept instead of shown: the headless runner, a scripted
// window and the tests read what the app would have shown the desktop.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "runtime/services/Notifier.h"

namespace common {

class NotifierRecorder : public rt::Notifier {
public:
    void notify(const std::string& title, const std::string& body) override { shown.emplace_back(title, body); }
    // The notifications kept since the last call.
    std::vector<std::pair<std::string, std::string>> take() {
        std::vector<std::pair<std::string, std::string>> out(shown.begin() + static_cast<std::ptrdiff_t>(taken_),
                                                             shown.end());
        taken_ = shown.size();
        return out;
    }
    std::vector<std::pair<std::string, std::string>> shown;

private:
    std::size_t taken_ = 0;
};

}  // namespace common
