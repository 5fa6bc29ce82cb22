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
// encodeURIComponent's, less the apostrophe: the browser's URL parser
// writes one in a query as %27 before the request leaves.
std::string pageValue(const std::string& s) { return percent(s, "-_.!~*()"); }
// A form field as the app's HTTP client writes it (unreserved kept).
std::string formValue(const std::string& s) { return percent(s, "-_.~"); }

// Whether the UTF-8 text holds a blank at `i`, and how many bytes long it
// is: the blanks the app drops from a reported street type.
size_t blankAt(const std::string& s, size_t i) {
    const auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    const unsigned char c = at(i);
    if (c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20) return 1;
    if (c == 0xC2 && at(i + 1) == 0xA0) return 2;  // U+00A0
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && at(i + 1) == 0x80) {
        const unsigned char d = at(i + 2);
        // U+2000 to U+200A, U+2028, U+2029, U+202F
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;  // U+3000
    if (c == 0xEF && at(i + 1) == 0xBB && at(i + 2) == 0xBF) return 3;  // U+FEFF
    return 0;
}

std::string withoutBlanks(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (const size_t n = blankAt(s, i)) {
            i += n;
        } else {
            out += s[i++];
        }
    }
    return out;
}

}  // namespace

std::string appFusionTarget(const std::string& sql, const Names& names) {
    return "/fusiontables/v1/query?sql=" + appValue(sql) + "&key=" + appValue(names.key);
}

std::string pageFusionTarget(const std::string& sql, const Names& names) {
    return "/fusiontables/v1/query?sql=" + pageValue(sql) + "&key=" + pageValue(names.key);
}

std::string quotedValue(const std::string& text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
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
                } else if (c == 0xE2 && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // U+2028 and U+2029 end a line inside a script literal.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    i += 2;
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

std::string reportedTrackSql(const std::string& street, const std::string& type,
                             const std::string& trunk, const Names& names) {
    const std::string address = street + ", " + type;
    const size_t first = address.find(',');
    const size_t second = address.find(',', first + 1);
    const std::string reportedType =
        address.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return trackSql(address.substr(0, first), withoutBlanks(reportedType), trunk, names);
}

std::string streetPanSql(const std::string& street, const Names& names) {
    const char escape = '!';
    const bool wild = street.find_first_of("%_") != std::string::npos;
    std::string pattern;
    for (char c : street) {
        if (wild && (c == '%' || c == '_' || c == escape)) pattern += escape;
        pattern += c;
    }
    std::string sql = "SELECT location FROM " + names.table + " where street like " + quotedValue(pattern);
    if (wild) sql += std::string(" escape '") + escape + "'";
    return sql;
}

std::string passageForm(const std::string& street, const std::string& type) {
    return "via=" + formValue(street + ", " + type);
}

std::string positionForm(const std::string& zone) { return "zonecod=" + formValue(zone); }

}  // namespace apprequests
