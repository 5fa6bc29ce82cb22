#include "AppRequests.h"

#include <cstdio>
#include <cstring>

namespace apprequests {
namespace {

std::string percent(const std::string& text, const char* kept) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text) {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (c != 0 && std::strchr(kept, c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// encodeURI's kept characters less those that end a query field or read
// as a blank ('&', '#', '+'): the app's query values.
std::string appValue(const std::string& s) { return percent(s, ";,/?:@=$-_.!~*'()"); }
// encodeURIComponent's.
std::string pageValue(const std::string& s) { return percent(s, "-_.!~*'()"); }
// A form field as the app's HTTP client writes it (unreserved kept).
std::string formValue(const std::string& s) { return percent(s, "-_.~"); }

}  // namespace

std::string appFusionTarget(const std::string& sql, const Names& names) {
    return "/fusiontables/v1/query?sql=" + appValue(sql) + "&key=" + appValue(names.key);
}

std::string pageFusionTarget(const std::string& sql, const Names& names) {
    return "/fusiontables/v1/query?sql=" + pageValue(sql) + "&key=" + pageValue(names.key);
}

std::string quotedValue(const std::string& text) {
    std::string out = "'";
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "'";
}

std::string networkSql(const Names& names) {
    return "SELECT location, trunk_code, street, notes, frequency, street_type, zone_code FROM " +
           names.table;
}

std::string streetListSql(const Names& names) {
    return "SELECT street_type, street FROM " + names.table + " GROUP BY street,street_type";
}

std::string trackSql(const std::string& street, const std::string& type, const std::string& trunk,
                     const Names& names) {
    return "SELECT location FROM " + names.table + " WHERE street = " + quotedValue(street) +
           " AND street_type = " + quotedValue(type) + " AND trunk_code = " + quotedValue(trunk);
}

std::string streetTracksSql(const std::string& street, const std::string& type, const Names& names) {
    return "SELECT location FROM " + names.table + " WHERE street = " + quotedValue(street) +
           " AND street_type = " + quotedValue(type);
}

std::string passageForm(const std::string& street, const std::string& type) {
    return "via=" + formValue(street + ", " + type);
}

std::string positionForm(const std::string& zone) { return "zonecod=" + formValue(zone); }

}  // namespace apprequests
