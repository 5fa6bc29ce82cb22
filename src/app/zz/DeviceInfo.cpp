/*
 * Turns an operating-system description into one of the model constants: the text is split at
 * blanks, the first two words must say "iPhone OS" in either case, and the fourth is searched for
 * each model in list order, the first hit deciding. The overload without arguments feeds in the
 * runtime's own description. Whatever doesn't fit ends as UNKNOWN.
 */
#include "zz/DeviceInfo.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "runtime/services/Runtime.h"

namespace {

// Searched in this order: "iPhone" stands before the iPhone 5 entries, so
// every model from "iPhone5,1" on comes out as IPHONE_5PLUS.
const std::vector<const std::string*>& searchList() {
    // "iPhone1,1" has to precede "iPhone1", which it contains, and the bare "iPad" and "iPod"
    // close their families.
    static const std::vector<const std::string*> list = {
        &DeviceInfo::IPHONE_1G, &DeviceInfo::IPHONE_3G,  &DeviceInfo::IPHONE_3GS,
        &DeviceInfo::IPHONE_4,  &DeviceInfo::IPHONE_4S,  &DeviceInfo::IPHONE_5PLUS,
        &DeviceInfo::IPHONE_5,  &DeviceInfo::IPHONE_51,  &DeviceInfo::IPHONE_52,
        &DeviceInfo::IPHONE_53, &DeviceInfo::IPHONE_SIMUATORx86_64,
        &DeviceInfo::IPAD_1,    &DeviceInfo::IPAD_2,     &DeviceInfo::IPAD_3,
        &DeviceInfo::IPAD_4PLUS, &DeviceInfo::TOUCH_1G,  &DeviceInfo::TOUCH_2G,
        &DeviceInfo::TOUCH_3G,  &DeviceInfo::TOUCH_4G,   &DeviceInfo::TOUCH_5PLUS,
    };
    return list;
}

// Split at every single blank: two blanks in a row give an empty word.
std::vector<std::string> splitBlanks(const std::string& text) {
    std::vector<std::string> words(1);
    for (char c : text) {
        if (c == ' ') words.emplace_back();
        else words.back() += c;
    }
    return words;
}

}  // namespace

std::string DeviceInfo::getIOSDevice() { return getIOSDevice(rt::Runtime::device().os); }

std::string DeviceInfo::getIOSDevice(const std::string& osDescription) {
    const auto words = splitBlanks(osDescription);
    if (words.size() < 2) return UNKNOWN;
    std::string system = words[0] + " " + words[1];
    std::transform(system.begin(), system.end(), system.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (system != "iphone os") return UNKNOWN;
    // In "iPhone OS 7.0.4 iPhone4,1" the word at index 3 is "iPhone4,1", which yields IPHONE_4S;
    // without a fourth word the empty text matches no model.
    const std::string hardware = words.size() > 3 ? words[3] : std::string();
    for (const std::string* model : searchList()) {
        if (hardware.find(*model) != std::string::npos) return *model;
    }
    return UNKNOWN;
}
