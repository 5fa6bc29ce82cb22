#pragma once
// Undoing the escapes of a quoted script literal, as the page does, for
// tests that read back what the app wrote into a statement.
#include <cstddef>
#include <string>

namespace testsupport {

// text[at] is the letter just past a backslash; appends what the escape
// stands for and moves at past it.
inline void readEscape(const std::string& text, std::size_t& at, std::string& out) {
    const char e = text[at++];
    switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x':
            out += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
            at += 2;
            break;
        case 'u': {
            const int cp = std::stoi(text.substr(at, 4), nullptr, 16);
            at += 4;
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            break;
        }
        default:
            out += e;
    }
}

}  // namespace testsupport
