#pragma once
// UTF-8 helpers shared by text layout, measuring, painting and the screens
// that decode outside text. Bytes that do not form a code point are taken
// one by one, never rejected: outside text must not stop a screen.
#include <cstddef>
#include <string>
#include <string_view>

namespace rt::utf8 {

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Code points in s; a stray continuation byte is not counted.
inline int codePointCount(std::string_view s) {
    int n = 0;
    for (unsigned char c : s)
        if (!isContinuation(c)) ++n;
    return n;
}

// Byte offset of code point index cp (clamped to the end).
inline std::size_t byteOffset(std::string_view s, int cp) {
    if (cp <= 0) return 0;
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!isContinuation(static_cast<unsigned char>(s[i]))) {
            if (n == cp) return i;
            ++n;
        }
    }
    return s.size();
}

// Appends cp encoded; a value past U+10FFFF is dropped.
void append(std::string& out, char32_t cp);

// Decodes the code point at i and moves i past it; a byte that does not
// start a whole sequence stands for itself.
char32_t decodeNext(std::string_view s, std::size_t& i);

}  // namespace rt::utf8
