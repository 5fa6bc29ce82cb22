/*
 * Splits script lines and option values into words, texts and numbers, and rounds numbers for
 * replies. No function keeps state, and input that doesn't fit comes back as nullopt or false
 * rather than as an exception. firstWord builds on trim, and parseSize on parsePositiveInt, which
 * builds on parseNumber, so a limit changed in one moves those above it.
 */
#include "platform/common/ScriptSyntax.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace common {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::pair<std::string, std::string> firstWord(const std::string& s) {
    std::string t = trim(s);
    size_t sp = t.find_first_of(" \t");
    if (sp == std::string::npos) return {t, {}};
    return {t.substr(0, sp), trim(t.substr(sp + 1))};
}

std::optional<std::string> unquote(const std::string& s) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        // The bound keeps the closing quote out of reach: in "a\" the backslash is the last inner
        // character, so it stays a plain backslash.
        if (s[i] == '\\' && i + 2 < s.size()) {
            char n = s[++i];
            out += n == 'n' ? '\n' : n;
        } else if (s[i] == '"') {
            return std::nullopt;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<double> parseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    try {
        size_t used = 0;
        double v = std::stod(s, &used);
        // stod stops at the first character it can't use, so "12px" uses 2 of 4 and is refused;
        // "nan" and "inf" do parse and fall to isfinite.
        if (used != s.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> parsePositiveInt(const std::string& s) {
    auto v = parseNumber(s);
    if (!v || *v < 1 || *v != std::floor(*v) || *v > 100000) return std::nullopt;
    return static_cast<int>(*v);
}

bool parseSize(const std::string& s, int& width, int& height) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto w = parsePositiveInt(s.substr(0, x)), h = parsePositiveInt(s.substr(x + 1));
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

std::vector<std::string> codePoints(const std::string& s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            n = 4;
        else if (c >= 0xE0)
            n = 3;
        else if (c >= 0xC0)
            n = 2;
        // A sequence cut off by the end of the text yields just the bytes that are left.
        n = std::min(n, s.size() - i);
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

nlohmann::json jsonNumber(double v) {
    double r = std::round(v);
    // 2.9999999 becomes the integer 3, 2.71828 becomes 2.718. Below 9e15 a double still holds
    // whole numbers exactly.
    if (std::fabs(v - r) < 1e-6 && std::fabs(r) < 9e15) return static_cast<std::int64_t>(r);
    return std::round(v * 1000) / 1000;
}

}  // namespace common
