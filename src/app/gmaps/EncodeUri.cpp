/*
 * Encodes byte by byte against one set of kept characters, from which the query variant takes out
 * three more.
 */
#include "gmaps/EncodeUri.h"

#include <cstring>

namespace {

bool keptByEncodeUri(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so without the first test a NUL byte would count as
    // kept.
    return c != 0 && std::strchr(";,/?:@&=+$#-_.!~*'()", c) != nullptr;
}

std::string encode(std::string_view text, const char* alsoEncoded) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (unsigned char c : text) {
        if (keptByEncodeUri(c) && !std::strchr(alsoEncoded, c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high half comes first: byte 0xC3 gives "%C3".
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string encodeURI(std::string_view text) {
    return encode(text, "");
}

std::string encodeURIQueryValue(std::string_view text) {
    return encode(text, "&#+");
}
