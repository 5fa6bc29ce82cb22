/*
 * Builds the XML configuration as one string, with one block per sample province. Each block joins
 * the province's data and contacts with two ready-made query addresses on this host, one for its
 * squares and one for its roads. Text passes through a different escape for each place it lands
 * in: xmlEscaped for attributes, urlEncode for query values and cdata for element bodies.
 */
#include "HostConfig.h"

#include <cctype>
#include <cstdio>

#include "SampleData.h"
#include "TextEscape.h"

namespace host {

// Province 2 has contacts of its own; any other id, even an unknown one, gets the general ones.
ProvinceContacts contactsOf(int provinceId) {
    if (provinceId == 2)
        return {"800 123 457", "tormello.parma@servizi-neve.example",
                "https://www.facebook.com/tormello.neve.parma"};
    return {"800 123 456", "tormello@servizi-neve.example",
            "https://www.facebook.com/tormello.neve"};
}

std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        // Works byte by byte on an unsigned value, so a UTF-8 letter becomes one escape per byte:
        // "à" gives %C3%A0. With a signed char the shift below could give a negative index into
        // hex.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

namespace {

// CDATA cannot hold "]]>"; split it where it appears.
std::string cdata(const std::string& s) {
    // The cut falls between "]]" and ">", so neither section contains the whole mark: a]]>b
    // becomes <![CDATA[a]]]]><![CDATA[>b]]>. The search resumes at the ">", which cannot match the
    // same place again.
    std::string out = "<![CDATA[";
    size_t pos = 0;
    for (size_t at; (at = s.find("]]>", pos)) != std::string::npos; pos = at + 2)
        out += s.substr(pos, at + 2 - pos) + "]]><![CDATA[";
    out += s.substr(pos) + "]]>";
    return out;
}

// Gives 'A', 'B' for the zones A and B, ready to stand between the brackets of IN.
std::string zoneList(const ProvinceInfo& p) {
    std::string out;
    for (size_t i = 0; i < p.zones.size(); ++i) out += (i ? ", '" : "'") + p.zones[i] + "'";
    return out;
}

}  // namespace

std::string configurationXml(const std::string& base, const std::string& apiKey,
                             const std::string& tableId, int stopDelayHours) {
    const std::string query = base + "fusiontables/v1/query?sql=";
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<main version=\"4.8\">\n";
    out += "  <service stopdelayhours=\"" + std::to_string(stopDelayHours) + "\"/>\n";
    out += "  <fusion mainCiclovieFusionId=\"" + xmlEscaped(tableId) + "\"/>\n";
    out += "  <province>\n";
    for (const auto& p : sampleProvinces()) {
        const ProvinceContacts c = contactsOf(p.id);
        // Two coordinates with four decimals take about 30 characters, well within the buffer;
        // snprintf would cut anything longer.
        char coords[96];
        std::snprintf(coords, sizeof coords, "lat=\"%.4f\" lng=\"%.4f\"", p.lat, p.lng);
        out += "    <p id=\"" + std::to_string(p.id) + "\" nome=\"" + xmlEscaped(p.name) + "\" " +
               coords + " listorder=\"" + std::to_string(p.listOrder) + "\" callCenterNumber=\"" +
               xmlEscaped(c.callCenterNumber) + "\" callCenterEmail=\"" +
               xmlEscaped(c.callCenterEmail) + "\">\n";
        const std::string zones = zoneList(p);
        // Both queries must stay within the dialect that parseFusionSql reads. It refuses an empty
        // IN (), so a province needs at least one zone.
        const std::string poi = "SELECT street, street_type, location FROM " + tableId +
                                " WHERE street_type = 'Piazza' AND zone_code IN (" + zones + ")";
        const std::string roads =
            "SELECT location FROM " + tableId + " WHERE zone_code IN (" + zones + ")";
        // The order of the escapes matters: the SQL is percent-encoded before it joins the
        // address, and the address then goes into CDATA, where the & before key needs no escape of
        // its own.
        out += "      <poiList>\n        <url tableid=\"" + xmlEscaped(tableId) +
               "\">\n          " + cdata(query + urlEncode(poi) + "&key=" + urlEncode(apiKey)) +
               "\n        </url>\n      </poiList>\n";
        out += "      <ciclovieList>\n        <url tableid=\"" + xmlEscaped(tableId) +
               "\">\n          " + cdata(query + urlEncode(roads) + "&key=" + urlEncode(apiKey)) +
               "\n        </url>\n      </ciclovieList>\n";
        out += "      <callCenterText>\n        " + cdata(CALL_CENTER_TEXT) +
               "\n      </callCenterText>\n";
        out += "      <facebookFanPageUrl>\n        " + cdata(c.facebookFanPageUrl) +
               "\n      </facebookFanPageUrl>\n";
        out += "      <meteoUrl>\n        " +
               cdata(base + "esterni/MeteoComuniGen/" + p.feedName + "_comuni.xml") +
               "\n      </meteoUrl>\n";
        out += "    </p>\n";
    }
    out += "  </province>\n</main>\n";
    return out;
}

}  // namespace host
