#include "StreetNamesFile.h"

#include <charconv>

namespace host {

namespace {

constexpr const char* HEADER = "TORMELLO-STREETNAMES 1\n";

void appendField(std::string& out, const std::string& s) {
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
}

bool readField(const std::string& line, size_t& pos, std::string& out, bool last) {
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == '\t') {
            if (last) return false;
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (pos + 1 >= line.size()) return false;
            const char e = line[pos + 1];
            if (e == '\\')
                out += '\\';
            else if (e == 't')
                out += '\t';
            else if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else
                return false;
            pos += 2;
            continue;
        }
        out += c;
        ++pos;
    }
    return last;
}

}  // namespace

std::string encodeStreetNames(const StreetNameList& list) {
    std::string out = HEADER;
    out += std::to_string(list.size()) + "\n";
    for (const auto& [type, name] : list) {
        appendField(out, type);
        out += '\t';
        appendField(out, name);
        out += '\n';
    }
    return out;
}

std::optional<StreetNameList> decodeStreetNames(const std::string& bytes) {
    const std::string header = HEADER;
    if (bytes.compare(0, header.size(), header) != 0) return std::nullopt;
    size_t pos = header.size();
    const size_t countEnd = bytes.find('\n', pos);
    if (countEnd == std::string::npos) return std::nullopt;
    size_t count = 0;
    auto [p, ec] = std::from_chars(bytes.data() + pos, bytes.data() + countEnd, count);
    if (ec != std::errc() || p != bytes.data() + countEnd) return std::nullopt;
    pos = countEnd + 1;
    StreetNameList list;
    while (pos < bytes.size()) {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) return std::nullopt;  // a torn last line
        const std::string line = bytes.substr(pos, end - pos);
        size_t at = 0;
        std::string type, name;
        if (!readField(line, at, type, false) || !readField(line, at, name, true))
            return std::nullopt;
        list.emplace_back(std::move(type), std::move(name));
        pos = end + 1;
    }
    if (list.size() != count) return std::nullopt;
    return list;
}

}  // namespace host
