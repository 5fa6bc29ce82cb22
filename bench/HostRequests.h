// What the load programs send the local host: its sample table, its key,
// and a Fusion query's address with the statement percent-encoded.
#pragma once

#include <cctype>
#include <string>

namespace hostrequests {

constexpr const char* TABLE = "1tormelloRoadNetworkLocalTable00000000001";
constexpr const char* KEY = "tormello-local-key";

inline std::string encoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string fusionTarget(const std::string& sql) {
    return "/fusiontables/v1/query?sql=" + encoded(sql) + "&key=" + KEY;
}

}  // namespace hostrequests
