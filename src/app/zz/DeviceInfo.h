#pragma once
// iOS model classes, and the model of the device the app runs on.
#include <string>

class DeviceInfo {
public:
    DeviceInfo() = delete;

    static inline const std::string IPHONE_1G = "iPhone1,1";
    static inline const std::string IPHONE_3G = "iPhone1";
    static inline const std::string IPHONE_3GS = "iPhone2";
    static inline const std::string IPHONE_4 = "iPhone3";
    static inline const std::string IPHONE_4S = "iPhone4";
    static inline const std::string IPHONE_5 = "iPhone5";
    static inline const std::string IPHONE_51 = "iPhone5,1";
    static inline const std::string IPHONE_52 = "iPhone5,2";
    static inline const std::string IPHONE_53 = "iPhone5,3";
    static inline const std::string IPHONE_SIMUATORx86_64 = "x86_64";
    static inline const std::string IPHONE_5PLUS = "iPhone";
    static inline const std::string IPAD_1 = "iPad1";
    static inline const std::string IPAD_2 = "iPad2";
    static inline const std::string IPAD_3 = "iPad3";
    static inline const std::string IPAD_4PLUS = "iPad";
    static inline const std::string TOUCH_1G = "iPod1,1";
    static inline const std::string TOUCH_2G = "iPod2,1";
    static inline const std::string TOUCH_3G = "iPod3,1";
    static inline const std::string TOUCH_4G = "iPod4,1";
    static inline const std::string TOUCH_5PLUS = "iPod";
    static inline const std::string UNKNOWN = "unknown";

    // The model class of this device, from the runtime's OS description.
    static std::string getIOSDevice();
    // The same for a given description, e.g. "iPhone OS 7.0.4 iPhone5,2".
    static std::string getIOSDevice(const std::string& osDescription);
};
