#pragma once
// One request as the host's HTTP server read it: the head parsed, the whole
// body in memory (bodies are small and capped), the peer's address.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

struct HttpRequest {
    std::string method;
    std::string target;   // as sent: path and query
    std::string path;     // the target before '?', percent-decoded
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;
    std::vector<std::string> matches;  // the route pattern's groups; [0] is the whole path

    // The first header of that name in any letter case; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

}  // namespace host
