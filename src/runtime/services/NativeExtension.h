#pragma once
// A native extension context: functions called by name, answers reported
// later as StatusEvent(EventType::STATUS, code, level) on the event thread.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/events/EventDispatcher.h"

namespace rt {

class BitmapData;

class ExtensionContext : public EventDispatcher {
public:
    // Returns the function's immediate result (null when it has none).
    virtual nlohmann::json call(const std::string& function,
                                const std::vector<nlohmann::json>& args = {}) = 0;
    // For a function that draws into a picture the caller made (the native
    // side fills it, as a web view drawing itself). Without such support the
    // picture stays as it was made.
    virtual nlohmann::json callWithPicture(const std::string& function, BitmapData& picture,
                                           const std::vector<nlohmann::json>& args = {}) {
        (void)picture;
        return call(function, args);
    }
    virtual void dispose() = 0;
};

class ExtensionFactory {
public:
    virtual ~ExtensionFactory() = default;
    // null when the extension is not present on this device.
    virtual std::shared_ptr<ExtensionContext> createExtensionContext(
        const std::string& extensionId, const std::string& contextType) = 0;
};

}  // namespace rt
