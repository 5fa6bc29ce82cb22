#pragma once
#include <string>

namespace rt {

// What the runtime knows of the device and the application descriptor.
struct DeviceFacts {
    std::string os = "Linux";          // operating-system description
    std::string cpuArchitecture = "x86";  // "ARM" on phones
    int screenResolutionX = 640;
    int screenResolutionY = 960;
    int dpi = 96;
    std::string applicationVersion = TORMELLO_VERSION;  // the project's version
};

}  // namespace rt
