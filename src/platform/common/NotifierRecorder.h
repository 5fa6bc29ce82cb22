#pragma once
// Notifications kept instead of shown: the headless runner, a scripted
// window and the tests read what the app would have shown the desktop.
#include <string>
#include <utility>
#include <vector>

#include "runtime/services/Notifier.h"

namespace common {

class NotifierRecorder : public rt::Notifier {
public:
    void notify(const std::string& title, const std::string& body) override { shown.emplace_back(title, body); }
    std::vector<std::pair<std::string, std::string>> shown;
};

}  // namespace common
