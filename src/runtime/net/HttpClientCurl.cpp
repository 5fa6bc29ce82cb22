#include "runtime/net/HttpClientCurl.h"

#include "runtime/time/Clock.h"

namespace rt {

struct HttpClientCurl::Transfer {};

HttpClientCurl::HttpClientCurl(Clock& clock) : HttpClientCurl(clock, Settings{}) {}
HttpClientCurl::HttpClientCurl(Clock& clock, Settings settings)
    : clock_(clock), settings_(std::move(settings)), alive_(std::make_shared<bool>(true)) {}
HttpClientCurl::~HttpClientCurl() = default;

HttpRequestId HttpClientCurl::send(HttpRequest, HttpCompletion done) {
    HttpRequestId id = ++nextId_;
    clock_.post([done = std::move(done)] {
        HttpResponse r;
        r.error = HttpError::Io;
        r.errorText = "not yet available";
        if (done) done(r);
    });
    return id;
}
void HttpClientCurl::cancel(HttpRequestId) {}
int HttpClientCurl::inFlight() const { return 0; }
std::string HttpClientCurl::urlWithQuery(const std::string& url, const FormFields&) { return url; }
std::string HttpClientCurl::encodeForm(const FormFields&) { return {}; }
void HttpClientCurl::run() {}

}  // namespace rt
