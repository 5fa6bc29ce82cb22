#pragma once
// The HTTP port. Requests run off the event thread; the completion is always
// called on the event thread (posted through the clock), never inline.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rt {

using FormFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    FormFields fields;           // query fields (GET) or form fields (POST)
    std::string body;            // raw body for POST when fields are empty
    std::string contentType;     // for a raw body, e.g. "text/xml"
    std::vector<std::pair<std::string, std::string>> headers;
};

enum class HttpError {
    None,
    Io,        // network failure, time-out, refused connection, HTTP error status
    Security,  // TLS failure or a refused scheme
};

struct HttpResponse {
    HttpError error = HttpError::None;
    int status = 0;
    std::string body;
    std::string errorText;
    // The reply's header fields, as received (names keep their case).
    std::vector<std::pair<std::string, std::string>> headers;
    bool ok() const { return error == HttpError::None; }
    // A header's value by name, compared without case; "" when absent.
    std::string header(const std::string& name) const;
};

using HttpRequestId = std::uint64_t;
using HttpCompletion = std::function<void(const HttpResponse&)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpRequestId send(HttpRequest request, HttpCompletion done) = 0;
    // A cancelled request never calls its completion.
    virtual void cancel(HttpRequestId id) = 0;
    // Requests sent and not yet completed (the headless runner waits on it).
    virtual int inFlight() const = 0;
};

}  // namespace rt
