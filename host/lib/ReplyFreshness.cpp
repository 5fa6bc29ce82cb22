#include "ReplyFreshness.h"

#include <string>
#include <string_view>

namespace host {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Whether a form (a query string or a posted body) has the field.
bool formHas(std::string_view form, std::string_view name) {
    while (!form.empty()) {
        const size_t amp = form.find('&');
        const std::string_view item = form.substr(0, amp);
        if (startsWith(item, name) &&
            (item.size() == name.size() || item[name.size()] == '='))
            return true;
        if (amp == std::string_view::npos) break;
        form.remove_prefix(amp + 1);
    }
    return false;
}

std::string publicFor(int seconds) {
    return "public, max-age=" + std::to_string(seconds);
}

}  // namespace

void setFreshness(const HttpRequest& req, HttpResponse& res) {
    for (const auto& h : res.headers)
        if (h.first == "Cache-Control") return;
    const std::string& p = req.path;
    int maxAge = -1;
    if (res.status != 200 || p == "/app-services/register.xml" || p == "/app-services/support.php")
        maxAge = -1;
    else if (p == "/fusiontables/v1/query")
        maxAge = MaxAge::ROADS;
    else if (p == "/app-services/config_112.xml")
        maxAge = MaxAge::CONFIGURATION;
    else if (p == "/proxy/lastreport.php")
        maxAge = MaxAge::STATUS;
    else if (p == "/proxy/search.php") {
        const std::string_view target = req.target;
        const size_t q = target.find('?');
        const std::string_view query =
            q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
        maxAge = formHas(query, "zonecod") || formHas(req.body, "zonecod") ? MaxAge::POSITIONS
                                                                           : MaxAge::PASSAGES;
    } else if (startsWith(p, "/esterni/"))
        maxAge = MaxAge::WEATHER;
    else if (res.rangesAllowed)
        maxAge = MaxAge::FILES;
    res.setHeader("Cache-Control", maxAge < 0 ? std::string("no-store") : publicFor(maxAge));
}

}  // namespace host
