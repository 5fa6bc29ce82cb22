#pragma once
// What a handler answers. The server adds the framing headers (length,
// connection, encoding) itself.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    // A body shared with a cache; when set it is sent instead of `body`.
    std::shared_ptr<const std::string> sharedBody;
    std::vector<std::pair<std::string, std::string>> headers;
    // Byte ranges are served only for stored files; a generated reply is
    // always sent whole, whatever Range the client asked for.
    bool rangesAllowed = false;

    void setContent(std::string content, std::string type) {
        body = std::move(content);
        contentType = std::move(type);
    }
    void setShared(std::shared_ptr<const std::string> content, std::string type) {
        sharedBody = std::move(content);
        contentType = std::move(type);
    }
    void setHeader(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
};

}  // namespace host
