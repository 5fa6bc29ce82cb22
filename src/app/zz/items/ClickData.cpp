#include "zz/items/ClickData.h"

#include "runtime/text/Utf8.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readHex(const std::string& s, std::size_t at, int digits, unsigned& out) {
    if (at + digits > s.size()) return false;
    out = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hexValue(s[at + i]);
        if (v < 0) return false;
        out = out * 16 + v;
    }
    return true;
}

// Length of the UTF-8 sequence that starts the bytes, or 0 when they do not.
std::size_t utf8SequenceLength(const std::vector<unsigned char>& bytes, std::size_t i) {
    unsigned char b = bytes[i];
    std::size_t len = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > bytes.size()) return 0;
    char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // Overlong forms (%C0%80 for a NUL), surrogates and code points past
    // U+10FFFF are no UTF-8: such bytes are read as Latin-1 like the rest.
    static constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < LEAST[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    return len;
}

// Runs of %XX are UTF-8 when they read as UTF-8 (encodeURIComponent) and
// Latin-1 characters otherwise (escape), so both kinds of page are read.
void appendEscapedBytes(std::string& out, const std::vector<unsigned char>& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] < 0x80) {
            out += static_cast<char>(bytes[i++]);
            continue;
        }
        if (std::size_t len = utf8SequenceLength(bytes, i)) {
            out.append(reinterpret_cast<const char*>(&bytes[i]), len);
            i += len;
        } else {
            rt::utf8::append(out, bytes[i++]);
        }
    }
}

}  // namespace

std::string ClickData::decode(const std::string& s) {
    std::string out;
    std::vector<unsigned char> bytes;
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned v = 0;
        if (s[i] == '%' && readHex(s, i + 1, 2, v)) {
            bytes.push_back(static_cast<unsigned char>(v));
            i += 3;
            continue;
        }
        appendEscapedBytes(out, bytes);
        bytes.clear();
        if (s[i] == '%' && i + 1 < s.size() && (s[i + 1] == 'u' || s[i + 1] == 'U') &&
            readHex(s, i + 2, 4, v)) {
            char32_t cp = v;
            i += 6;
            unsigned low = 0;
            // A pair of surrogates escapes one character beyond the BMP.
            if (v >= 0xD800 && v <= 0xDBFF && i + 6 <= s.size() && s[i] == '%' &&
                (s[i + 1] == 'u' || s[i + 1] == 'U') && readHex(s, i + 2, 4, low) &&
                low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            } else if (v >= 0xD800 && v <= 0xDFFF) {
                cp = 0xFFFD;
            }
            rt::utf8::append(out, cp);
            continue;
        }
        out += s[i++];
    }
    appendEscapedBytes(out, bytes);
    return out;
}

std::vector<std::string> ClickData::read(const std::string& location) {
    // A "%" of the data itself is always escaped (%25), so "%7C" here can
    // only be a bar.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < location.size(); ++i) {
        if (location[i] == '|') {
            out.emplace_back();
        } else if (location[i] == '%' && i + 2 < location.size() && location[i + 1] == '7' &&
                   (location[i + 2] == 'C' || location[i + 2] == 'c')) {
            out.emplace_back();
            i += 2;
        } else {
            out.back() += location[i];
        }
    }
    for (std::string& field : out) field = decode(field);
    return out;
}

std::vector<std::string> ClickData::fields(const std::string& text) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    while (true) {
        auto bar = text.find('|', from);
        fields.push_back(
            text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        if (bar == std::string::npos) return fields;
        from = bar + 1;
    }
}
