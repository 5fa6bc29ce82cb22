#include "platform/common/DeviceInfoExtensionEmulated.h"

#include <cctype>
#include <sstream>

#include "platform/common/ExtensionFactoryEmulated.h"
#include "platform/common/HostedApp.h"
#include "runtime/events/Event.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace common {

DeviceInfoExtensionEmulated::DeviceInfoExtensionEmulated(rt::Clock& clock,
                                                         std::string osDescription)
    : clock_(clock), version_(versionOf(osDescription)) {}

DeviceInfoExtensionEmulated::~DeviceInfoExtensionEmulated() {
    *alive_ = false;
}

std::string DeviceInfoExtensionEmulated::versionOf(const std::string& osDescription) {
    // A description may name the kernel first ("Linux 3.0.31 Android 4.0.4"):
    // the system's version is the first number after the word "Android".
    std::istringstream words(osDescription);
    bool afterAndroid = false;
    for (std::string w; words >> w;) {
        if (w == "Android") afterAndroid = true;
        else if (afterAndroid && std::isdigit(static_cast<unsigned char>(w.front()))) return w;
    }
    return {};
}

nlohmann::json DeviceInfoExtensionEmulated::call(const std::string& function,
                                                 const std::vector<nlohmann::json>&) {
    if (function != "parse" || version_.empty() || !*alive_) return nullptr;
    std::weak_ptr<bool> alive = alive_;
    clock_.post([this, alive] {
        auto a = alive.lock();
        // The lock fails once the context is destroyed, and the flag is false after dispose().
        if (!a || !*a) return;
        rt::StatusEvent e(rt::EventType::STATUS, PROPERTIES_PARSED, version_);
        dispatchEvent(e);
    });
    return nullptr;
}

void DeviceInfoExtensionEmulated::offer(ExtensionFactoryEmulated& factory, rt::Clock& clock,
                                        const HostedApp& app, const rt::DeviceFacts& device) {
    if (device.os.find("Android") == std::string::npos) return;
    // The system name is copied, since the maker may run after the device facts are gone.
    factory.add([&app] { return app.deviceInfoExtensionId(); },
                [&clock, os = device.os](const std::string&) {
                    return std::make_shared<DeviceInfoExtensionEmulated>(clock, os);
                });
}

void DeviceInfoExtensionEmulated::dispose() {
    *alive_ = false;
}

}  // namespace common
