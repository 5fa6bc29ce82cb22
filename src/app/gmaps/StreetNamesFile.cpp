/*
 * Decodes the packaged street list in one pass over lines: the bytes are cut at line feeds, the
 * header and count are checked, then each entry is split at its tab and unescaped. The first
 * failure drops the whole list, so a caller gets a full list or nothing.
 */
#include "gmaps/StreetNamesFile.h"

#include <charconv>

namespace {

constexpr std::string_view HEADER = "TORMELLO-STREETNAMES 1";

bool unescape(std::string_view field, std::string& out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // A backslash that ends the field has no character to escape, so the field is refused.
        if (++i == field.size()) return false;
        switch (field[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::vector<StreetData>> StreetNamesFile::decode(const std::string& bytes) {
    // The final line feed guarantees that find succeeds on every turn of the loop below.
    if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
    std::vector<std::string_view> lines;
    // The line views point into bytes; only unescape copies text out.
    std::string_view rest(bytes);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() < 2 || lines[0] != HEADER) return std::nullopt;
    size_t count = 0;
    const std::string_view countText = lines[1];
    auto [ptr, ec] = std::from_chars(countText.data(), countText.data() + countText.size(), count);
    // The whole line must be digits: for "12x" parsing stops at the x and the file is refused.
    if (ec != std::errc() || ptr != countText.data() + countText.size() || countText.empty())
        return std::nullopt;
    // With 3 entries there are 5 lines. Memory is reserved only after this match, so a wrong count
    // cannot size the list.
    if (lines.size() - 2 != count) return std::nullopt;
    std::vector<StreetData> list;
    list.reserve(count);
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t tab = line.find('\t');
        // Tabs are counted before unescaping, so an escaped tab inside a field does not split it.
        if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos)
            return std::nullopt;
        StreetData entry;
        if (!unescape(line.substr(0, tab), entry.type) ||
            !unescape(line.substr(tab + 1), entry.name))
            return std::nullopt;
        list.push_back(std::move(entry));
    }
    return list;
}
