#pragma once
// The Android device-information extension, as a front end emulates it from
// the device description it presents (--device "Android 2.3.6"): asked to
// parse the device's properties, it reports PROPERTIES_PARSED with the
// system's version as the level, a moment later on the event thread, as the
// real one does. A description without a version number reports nothing.
#include <memory>
#include <string>

#include "runtime/services/NativeExtension.h"

#include "runtime/services/DeviceInfo.h"

namespace rt {
class Clock;
}

namespace common {

class ExtensionFactoryEmulated;
class HostedApp;

class DeviceInfoExtensionEmulated : public rt::ExtensionContext {
  public:
    static constexpr const char* PROPERTIES_PARSED = "PROPERTIES_PARSED";

    DeviceInfoExtensionEmulated(rt::Clock& clock, std::string osDescription);
    ~DeviceInfoExtensionEmulated() override;

    nlohmann::json call(const std::string& function,
                        const std::vector<nlohmann::json>& args = {}) override;
    void dispose() override;

    // The version in an operating-system description: the first word after
    // "Android" that starts with a digit ("Linux 3.0.31 Android 4.0.4" gives
    // "4.0.4"); empty when none.
    static std::string versionOf(const std::string& osDescription);

    // Offers the extension, under the app's id for it, when the device
    // presents itself as Android; app must outlive the factory's use.
    static void offer(ExtensionFactoryEmulated& factory, rt::Clock& clock, const HostedApp& app,
                      const rt::DeviceFacts& device);

  private:
    rt::Clock& clock_;
    std::string version_;
    // Shared with the posted report, which finds the context gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace common
