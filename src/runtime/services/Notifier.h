#pragma once
// The desktop's notifications: a title and a line, shown outside the app's
// window. A front end without them offers none (the app then shows only its
// own banner).
#include <string>

namespace rt {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace rt
