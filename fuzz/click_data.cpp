// The click data of a tapped track and the escaping of street names.
//
// Decoding any location text never fails, and an ASCII one (as locations
// are) gives valid UTF-8; a text
// percent-encoded byte by byte decodes back to itself. A name escaped by
// encodeUrlNames for a query literal is read back by the host's parser as
// the very name, and the form for a script text unescapes to that one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "FusionSql.h"
#include "zz/Globals.h"
#include "zz/items/ClickData.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80         ? 1
                          : (b >> 5) == 6  ? 2
                          : (b >> 4) == 14 ? 3
                          : (b >> 3) == 30 ? 4
                                           : 0;
        if (len == 0 || i + len > s.size()) return false;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += len;
    }
    return true;
}

bool ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::string percentEncoded(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// The one level of script escaping the double form adds: \\ and \".
bool unescapeScript(const std::string& s, std::string& out) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') return false;  // would end the script text
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) return false;
        out += s[i];
    }
    return true;
}

std::string literalValue(const std::string& quoted) {
    auto q = host::parseFusionSql("SELECT street FROM t WHERE street = '" + quoted + "'");
    if (auto* e = std::get_if<host::FusionParseError>(&q)) return "<refused: " + e->message + ">";
    return std::get<host::FusionQuery>(q).where.at(0).values.at(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A location is ASCII; whatever its escapes say, the fields are UTF-8.
    const std::string decoded = ClickData::decode(text);
    if (ascii(text) && !validUtf8(decoded)) std::abort();
    const auto fields = ClickData::fields(decoded);
    if (fields.empty()) std::abort();

    if (validUtf8(text)) {
        if (ClickData::decode(percentEncoded(text)) != text) std::abort();
        // Names reach the queries as the app has them: valid UTF-8.
        const std::string single = Globals::encodeUrlNames(text, true);
        if (literalValue(single) != text) std::abort();
        std::string unescaped;
        if (!unescapeScript(Globals::encodeUrlNames(text, false), unescaped)) std::abort();
        if (unescaped != single) std::abort();
    }
    return 0;
}
