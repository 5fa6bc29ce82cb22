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

// FNV-1a: the same offset on every replica and in every build.
std::uint64_t stableHash(std::string_view text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

int spreadMaxAge(std::string_view key, int maxAge, std::int64_t now) {
    if (maxAge <= 1) return maxAge;
    const auto period = static_cast<std::uint64_t>(maxAge);
    const std::uint64_t offset = stableHash(key) % period;
    const std::uint64_t into = (static_cast<std::uint64_t>(now) + offset) % period;
    return static_cast<int>(period - into);
}

void setFreshness(const HttpRequest& req, HttpResponse& res, std::int64_t nowSeconds) {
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
    if (maxAge > 0 && maxAge <= SPREAD_UP_TO) {
        // What tells this reply from another at a cache: its address, and a
        // posted query's form.
        const std::string key = req.method == "POST" ? req.target + "\n" + req.body : req.target;
        maxAge = spreadMaxAge(key, maxAge, nowSeconds);
    }
    res.setHeader("Cache-Control", maxAge < 0 ? std::string("no-store") : publicFor(maxAge));
}

}  // namespace host
