#include "WeatherFeed.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "TextEscape.h"

namespace host {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            out.push_back(field);
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    out.push_back(field);
    for (auto& f : out) {
        while (!f.empty() && f.front() == ' ') f.erase(f.begin());
        while (!f.empty() && f.back() == ' ') f.pop_back();
    }
    return out;
}

}  // namespace

WeatherFeed::WeatherFeed(std::vector<int> symbolCodes, std::uint64_t seed)
    : codes_(std::move(symbolCodes)), seed_(seed) {
    if (codes_.empty())
        for (int c = 1; c <= 30; ++c) codes_.push_back(c);
}

std::vector<int> WeatherFeed::loadSymbolCodes(const std::string& csvPath) {
    std::vector<int> codes;
    std::ifstream in(csvPath);
    std::string line;
    if (in && std::getline(in, line)) {
        const auto header = splitFields(line);
        size_t column = 0;
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == "id_simbolo") column = i;
        while (std::getline(in, line)) {
            const auto fields = splitFields(line);
            if (column >= fields.size()) continue;
            try {
                size_t used = 0;
                const int code = std::stoi(fields[column], &used);
                if (used == fields[column].size() && code > 0) codes.push_back(code);
            } catch (...) {
                // a row without a code is not a symbol
            }
        }
    }
    if (codes.empty())
        for (int c = 1; c <= 30; ++c) codes.push_back(c);
    return codes;
}

std::string WeatherFeed::feedXml(const ProvinceInfo& province, TimeMs now, int days) const {
    static const char* DIRECTIONS[] = {"N", "NE", "E", "SE", "S", "SO", "O", "NO"};
    static const int HOURS[] = {6, 12, 18, 23};
    static const int OFFSET[] = {-2, 3, 0, -3};
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<previsioni provincia=\"";
    appendXmlEscaped(out, province.name);
    out += "\" aggiornamento=\"" + formatLocalIso(now) + "\">\n";
    const LocalFields today = localFields(now);
    for (int d = 0; d < days; ++d) {
        const TimeMs noon = fromLocalFields(today.year, today.month, today.day + d, 12, 0, 0);
        const LocalFields f = localFields(noon);
        std::uint64_t h = mix(mix(mix(mix(seed_, province.id), f.year), f.month), f.day);
        const int base = static_cast<int>(h % 11) - 4;  // a winter day in the plain: -4..6 °C
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", f.year, f.month, f.day);
        out += "  <localita nome=\"";
        appendXmlEscaped(out, province.name);
        out += "\" data=\"" + std::string(date) + "\">\n";
        for (int part = 0; part < 4; ++part) {
            const std::uint64_t p = mix(h, part + 1);
            const int temp = base + OFFSET[part] + static_cast<int>(p % 3) - 1;
            const int wind = static_cast<int>((p >> 8) % 36);
            const int perceived = temp - static_cast<int>(wind / 10);
            const int zerot = 300 + static_cast<int>((p >> 16) % 16) * 100;
            const int code = codes_[(p >> 24) % codes_.size()];
            char buf[512];
            std::snprintf(
                buf, sizeof buf,
                "    <previsione time=\"%sT%02d:00:00\"><id_tempo_medio>%d</id_tempo_medio>"
                "<temp>%d</temp><temp_perc>%d</temp_perc><v_int>%d km/h</v_int>"
                "<v_dir>%s</v_dir><zerot>%d</zerot></previsione>\n",
                date, HOURS[part], code, temp, perceived, wind, DIRECTIONS[(p >> 32) % 8], zerot);
            out += buf;
        }
        out += "  </localita>\n";
    }
    out += "</previsioni>\n";
    return out;
}

}  // namespace host
