#include "zz/Globals.h"
#include "zz/StreetIndexCache.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/services/Files.h"
#include "runtime/services/Runtime.h"

namespace {

// Addresses that the settings file may give relative to the host root.
std::string meteoSetting = Globals::Defaults::meteoPath;
std::string fusionQuerySetting = Globals::Defaults::fusionQueryPath;

// An empty root stays empty, so the addresses built on it are then bare relative paths.
std::string withSlash(std::string url) {
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// An address with "://" in it is complete and ignores the root; any other is appended as it
// stands, which is why roots end in a slash.
std::string resolve(const std::string& root, const std::string& address) {
    if (address.find("://") != std::string::npos) return address;
    return root + address;
}

// The decimal digits at [pos, pos + len), as a number; text beyond the end
// or without leading digits reads as 0.
int fieldAt(const std::string& text, size_t pos, size_t len) {
    if (pos >= text.size()) return 0;
    int value = 0;
    for (size_t i = pos; i < pos + len && i < text.size(); ++i) {
        char c = text[i];
        // A shorter number ends at the first non-digit: "7:" read with length 2 gives 7.
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One level of escaping for a single-quoted literal that understands
// backslash escapes (the page's queries).
std::string escapeForQuoted(const std::string& in) {
    std::string out;
    out.reserve(in.size() + 8);
    for (size_t i = 0; i < in.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control characters become \x and two hex digits, so 0x1F gives \x1F; these
                // four characters and the terminator fit the buffer.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else if (c == 0xE2 && i + 2 < in.size() &&
                           static_cast<unsigned char>(in[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(in[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(in[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line inside a script literal.
                    out += static_cast<unsigned char>(in[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // The character takes three bytes; the loop's own step passes the third.
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// The settings a front end may name at start, and how each reads its text.
using SettingTarget = std::variant<bool*, int*, double*, std::string*>;
const std::map<std::string, SettingTarget>& settingTargets() {
    static const std::map<std::string, SettingTarget> targets = {
        {"provinciaSelectedId", &Globals::provinciaSelectedId},
        {"hoursStopDelay", &Globals::hoursStopDelay},
        {"CiclovieFusionTableID", &Globals::CiclovieFusionTableID},
        {"callCenterNumber", &Globals::callCenterNumber},
        {"callCenterEmail", &Globals::callCenterEmail},
        {"facebookOfficialPage", &Globals::facebookOfficialPage},
        {"startLatitud", &Globals::startLatitud},
        {"startLongitud", &Globals::startLongitud},
        {"geoRefreshInterval", &Globals::geoRefreshInterval},
        {"useFakeToday", &Globals::useFakeToday},
        {"fakeToday", &Globals::fakeToday},
        {"useLegacyMapEvent", &Globals::useLegacyMapEvent},
        {"lingua", &Globals::lingua},
        {"txt_InServizio", &Globals::txt_InServizio},
        {"txt_NotInServizio", &Globals::txt_NotInServizio},
        {"ios7Ygap", &Globals::ios7Ygap},
        {"staleAfterMinutes", &Globals::staleAfterMinutes},
        {"myStreetsRefreshMinutes", &Globals::myStreetsRefreshMinutes},
        {"myStreetsMaxWatched", &Globals::myStreetsMaxWatched},
        {"tormelloRefreshSeconds", &Globals::tormelloRefreshSeconds},
        {"refreshBackoffCapMinutes", &Globals::refreshBackoffCapMinutes},
        {"fusionApiKey", &Globals::fusionApiKey},
        {"googleSiteFragment", &Globals::googleSiteFragment},
        {"googleMapsSiteFragment", &Globals::googleMapsSiteFragment},
        {"uiWebViewExtensionId", &Globals::uiWebViewExtensionId},
        {"deviceInfoExtensionId", &Globals::deviceInfoExtensionId},
    };
    return targets;
}

// Name and text of each accepted override, in order of arrival; on replay a later entry for the
// same name wins.
std::vector<std::pair<std::string, std::string>> settingOverrides;

// Stores the value when the text is one of the target's kind.
struct SettingReader {
    const std::string& text;
    bool operator()(bool* into) const {
        if (text != "true" && text != "false") return false;
        *into = text == "true";
        return true;
    }
    bool operator()(int* into) const {
        long long v = 0;
        // The whole text must be consumed, so "12x" fails, as does an empty text. Reading into a
        // wider type lets "3000000000" parse and then be refused as beyond int.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || end != text.data() + text.size() || v < INT_MIN || v > INT_MAX)
            return false;
        *into = static_cast<int>(v);
        return true;
    }
    bool operator()(double* into) const {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // An end pointer short of the terminator means trailing text, as in "5s"; infinities and
        // NaN, which strtod accepts, are refused too.
        if (text.empty() || *end || !std::isfinite(v)) return false;
        *into = v;
        return true;
    }
    bool operator()(std::string* into) const {
        *into = text;
        return true;
    }
};

// The cases follow the order of the alternatives in SettingTarget and have to move with them.
const char* kindOf(const SettingTarget& t) {
    switch (t.index()) {
        case 0: return "true or false";
        case 1: return "a whole number";
        case 2: return "a number";
        default: return "a text";
    }
}

}  // namespace

// Has to run after a change of hostRoot_ or of the two address settings above, since the public
// addresses are plain copies. It also overwrites a URL_meteoXML that was set from elsewhere.
void Globals::rebuildAddresses() {
    const std::string& root = hostRoot_;
    hostUrl = root + Defaults::hostPath;
    mapUrl = root + Defaults::mapPath;
    configUrl = root + Defaults::configPath;
    registerUrl = root + Defaults::registerPath;
    feedbackUrl = root + Defaults::feedbackPath;
    proxyOrvaUrl = root + Defaults::proxyOrvaPath;
    proxyOrvaLastReportUrl = root + Defaults::proxyOrvaLastReportPath;
    fusionQueryUrl = resolve(root, fusionQuerySetting);
    URL_meteoXML = resolve(root, meteoSetting);
}

void Globals::setHostRoot(const std::string& url) {
    // Kept apart from settingsHostRoot_, so a settings file read later can't displace it and
    // clearHostRootOverride can still go back to the file's root.
    hostRootOverride_ = withSlash(url);
    hostRoot_ = *hostRootOverride_;
    rebuildAddresses();
}

void Globals::clearHostRootOverride() {
    hostRootOverride_.reset();
    hostRoot_ = settingsHostRoot_;
    rebuildAddresses();
}

bool Globals::applySettings(const std::string& jsonText) {
    // With exceptions off, malformed text yields a discarded value, which is no object either, so
    // false is returned before a field is touched.
    nlohmann::json j = nlohmann::json::parse(jsonText, nullptr, false);
    if (!j.is_object()) return false;
    // A key that is missing or not a string leaves the current value as it is, so successive texts
    // add up.
    auto text = [&](const char* key, std::string& into) {
        auto it = j.find(key);
        if (it != j.end() && it->is_string()) into = it->get<std::string>();
    };
    // Starts from the last file root, not from hostRoot_, which may hold the override.
    std::string root = settingsHostRoot_;
    text("hostRoot", root);
    settingsHostRoot_ = withSlash(root);
    text("fusionQueryUrl", fusionQuerySetting);
    text("URL_meteoXML", meteoSetting);
    text("fusionApiKey", fusionApiKey);
    text("CiclovieFusionTableID", CiclovieFusionTableID);
    text("callCenterNumber", callCenterNumber);
    text("callCenterEmail", callCenterEmail);
    text("facebookOfficialPage", facebookOfficialPage);
    text("googleSiteFragment", googleSiteFragment);
    text("googleMapsSiteFragment", googleMapsSiteFragment);
    text("uiWebViewExtensionId", uiWebViewExtensionId);
    text("deviceInfoExtensionId", deviceInfoExtensionId);
    hostRoot_ = hostRootOverride_ ? *hostRootOverride_ : settingsHostRoot_;
    rebuildAddresses();
    // Settings named at start hold over the file's.
    for (const auto& [name, value] : settingOverrides)
        std::visit(SettingReader{value}, settingTargets().at(name));
    return true;
}

bool Globals::setSetting(const std::string& name, const std::string& value, std::string& error) {
    auto it = settingTargets().find(name);
    if (it == settingTargets().end()) {
        error = "no setting is named " + name + " (settings:";
        for (const auto& [known, target] : settingTargets()) error += " " + known;
        error += ")";
        return false;
    }
    if (!std::visit(SettingReader{value}, it->second)) {
        error = "the setting " + name + " takes " + kindOf(it->second) + ", got \"" + value + "\"";
        return false;
    }
    // Recorded only once the value has been accepted and stored; applySettings relies on this when
    // it looks names up with at(), which throws for an unknown one.
    settingOverrides.emplace_back(name, value);
    return true;
}

void Globals::clearSettingOverrides() {
    // The fields keep the values the overrides gave them; only the replay ends.
    settingOverrides.clear();
}

bool Globals::loadSettings() {
    if (!rt::Runtime::services().files) return false;
    auto textOpt = rt::Runtime::files().readApp("settings.json");
    if (!textOpt) return false;
    return applySettings(*textOpt);
}

void Globals::reset() {
    settingOverrides.clear();
    using D = Defaults;
    settingsHostRoot_ = DEFAULT_HOST_ROOT;
    hostRoot_ = hostRootOverride_ ? *hostRootOverride_ : settingsHostRoot_;
    meteoSetting = D::meteoPath;
    fusionQuerySetting = D::fusionQueryPath;
    rebuildAddresses();
    fusionApiKey = D::fusionApiKey;
    googleSiteFragment = D::googleSiteFragment;
    googleMapsSiteFragment = D::googleMapsSiteFragment;
    uiWebViewExtensionId = D::uiWebViewExtensionId;
    deviceInfoExtensionId = D::deviceInfoExtensionId;

    provinciaSelectedId = D::provinciaSelectedId;
    hoursStopDelay = D::hoursStopDelay;
    CiclovieFusionTableID = D::CiclovieFusionTableID;
    callCenterNumber = D::callCenterNumber;
    callCenterEmail = D::callCenterEmail;
    facebookOfficialPage = D::facebookOfficialPage;
    startLatitud = D::startLatitud;
    startLongitud = D::startLongitud;
    geoRefreshInterval = D::geoRefreshInterval;
    useFakeToday = D::useFakeToday;
    fakeToday = D::fakeToday;
    useLegacyMapEvent = D::useLegacyMapEvent;
    lingua = D::lingua;
    txt_InServizio = D::txt_InServizio;
    txt_NotInServizio = D::txt_NotInServizio;
    ios7Ygap = D::ios7Ygap;
    staleAfterMinutes = D::staleAfterMinutes;
    myStreetsRefreshMinutes = D::myStreetsRefreshMinutes;
    myStreetsMaxWatched = D::myStreetsMaxWatched;
    tormelloRefreshSeconds = D::tormelloRefreshSeconds;
    refreshBackoffCapMinutes = D::refreshBackoffCapMinutes;

    myRoot = nullptr;
    containerW = 0;
    containerH = 0;
    scaleFactor = D::scaleFactor;
    DEVICE.clear();
    userOS = D::userOS;
    userOSversion = D::userOSversion;
    isIOSRetinaDisplay = D::isIOSRetinaDisplay;
    release_version.clear();
    isOfflineMode = D::isOfflineMode;
    user_id.clear();
    provinceList.clear();
    provinceListDoc.reset();
    streetNamesList.clear();
    StreetIndexCache::reset();
    orvaData.reset();
}

std::string Globals::force2digit(long long n) {
    // Pads a lone digit, 7 to "07"; longer results, "-5" among them, stay as they are.
    std::string s = std::to_string(n);
    return s.size() == 1 ? "0" + s : s;
}

std::string Globals::getTimeFromDate(const rt::Date& date, const std::string& /*separator*/,
                                     bool withSeconds) {
    std::string out = force2digit(date.hours()) + ":" + force2digit(date.minutes());
    if (withSeconds) out += ":" + force2digit(date.seconds());
    return out;
}

std::string Globals::getDateFrontEndFormat(const rt::Date& date) {
    // month() counts from 0: for February it gives 1, printed as "02".
    return force2digit(date.date()) + "/" + force2digit(date.month() + 1) + "/" +
           std::to_string(date.fullYear());
}

// For "2015-02-05 14:30:00" the fields are 2015, 1 (the month less one), 5, 14, 30 and 0. The
// separators are not checked, and a text with the date alone gives midnight.
rt::Date Globals::getDateTimeFromDBFormat(const std::string& text) {
    // All fields at once: setting them one by one on today's date could roll
    // the 31st into the next month.
    return rt::Date::fromLocal(fieldAt(text, 0, 4), fieldAt(text, 5, 2) - 1, fieldAt(text, 8, 2),
                               fieldAt(text, 11, 2), fieldAt(text, 14, 2), fieldAt(text, 17, 2));
}

long long Globals::timeDifference(const std::optional<rt::Date>& from,
                                  const std::optional<rt::Date>& to) {
    if (!from || !to) return 0;
    // A gap of 90 minutes is 5400000 ms and gives 1, in reverse -1. A result of 0 therefore also
    // means less than an hour apart.
    const long long ms = to->time() - from->time();
    return ms / 3600000;  // integer division truncates toward zero
}

std::string Globals::encodeUrlNames(const std::string& name, bool single) {
    std::string once = escapeForQuoted(name);
    if (single) return once;
    // The name sits in a quoted query inside a double-quoted script text:
    // the query's escapes are escaped once more for the script, whose own
    // quote must not end it either. An apostrophe so gets two backslashes.
    std::string out;
    out.reserve(once.size() + 8);
    // A backslash in the name is two after the first pass and four after this one; a double quote
    // is first touched here.
    for (char c : once) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}
