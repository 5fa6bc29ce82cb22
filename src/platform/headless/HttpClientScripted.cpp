/*
 * Answers HTTP requests from a table of handlers keyed by URL. The canned replies and failures all
 * register through handle; send records the request, runs the matching handler and parks the
 * finished response in a clock timer until its latency has passed. The timer map is the shared
 * record of unanswered requests, which cancel, inFlight and the destructor work from.
 */
#include "platform/headless/HttpClientScripted.h"

#include "runtime/time/Clock.h"

namespace headless {

HttpClientScripted::HttpClientScripted(rt::Clock& clock) : clock_(clock) {}

HttpClientScripted::~HttpClientScripted() {
    // The timers capture this, so none may stay on the clock after the client is gone; their
    // completions are dropped.
    for (auto& [id, timer] : timers_) clock_.cancel(timer);
}

void HttpClientScripted::reply(const std::string& url, std::string body, double latencyMs) {
    replyStatus(url, 200, std::move(body), latencyMs);
}

void HttpClientScripted::replyStatus(const std::string& url, int status, std::string body,
                                     double latencyMs) {
    handle(
        url,
        [status, body = std::move(body)](const rt::HttpRequest&) {
            rt::HttpResponse r;
            r.status = status;
            r.body = body;
            // The real client counts an HTTP error status as an I/O error.
            if (status >= 400) {
                r.error = rt::HttpError::Io;
                r.errorText = "HTTP status " + std::to_string(status);
            }
            return r;
        },
        latencyMs);
}

void HttpClientScripted::fail(const std::string& url, rt::HttpError error, std::string text,
                              double latencyMs) {
    handle(
        url,
        [error, text = std::move(text)](const rt::HttpRequest&) {
            rt::HttpResponse r;
            r.error = error;
            r.errorText = text.empty() ? "scripted failure" : text;
            return r;
        },
        latencyMs);
}

void HttpClientScripted::handle(const std::string& url, Handler handler, double latencyMs) {
    // A second script for the same address replaces the first. A negative latency is stored as it
    // is and means the default in force when a request is sent.
    scripts_[url] = Script{std::move(handler), latencyMs};
}

void HttpClientScripted::forget(const std::string& url) {
    scripts_.erase(url);
}

void HttpClientScripted::forgetAll() {
    scripts_.clear();
}

std::vector<rt::HttpRequest> HttpClientScripted::takeRequests() {
    std::vector<rt::HttpRequest> out;
    out.swap(requests_);
    return out;
}

int HttpClientScripted::countRequests(const std::string& url) const {
    int n = 0;
    for (const auto& r : requests_) {
        // A request for "/a?x=1" counts under both "/a" and "/a?x=1", but not under "/a?x=2".
        // Without a '?', find gives npos and substr keeps the whole address.
        if (r.url == url || r.url.substr(0, r.url.find('?')) == url) ++n;
    }
    return n;
}

const HttpClientScripted::Script* HttpClientScripted::find(const std::string& url) const {
    auto it = scripts_.find(url);
    if (it != scripts_.end()) return &it->second;
    it = scripts_.find(url.substr(0, url.find('?')));
    return it == scripts_.end() ? nullptr : &it->second;
}

rt::HttpRequestId HttpClientScripted::send(rt::HttpRequest request, rt::HttpCompletion done) {
    const rt::HttpRequestId id = ++nextId_;
    requests_.push_back(request);
    rt::HttpResponse response;
    double latency = defaultLatency_;
    if (const Script* s = find(request.url)) {
        // The answer is fixed here, not when the latency ends, so changing or forgetting a script
        // does not alter a reply already on its way.
        response = s->handler(request);
        if (s->latencyMs >= 0) latency = s->latencyMs;
    } else {
        response.error = rt::HttpError::Io;
        response.errorText = "no route to " + request.url;
    }
    timers_[id] = clock_.callLater(
        latency, [this, id, response = std::move(response), done = std::move(done)] {
            // Erased before done is called, so the completion no longer sees this request in
            // inFlight.
            timers_.erase(id);
            if (done) done(response);
        });
    return id;
}

void HttpClientScripted::cancel(rt::HttpRequestId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    clock_.cancel(it->second);
    timers_.erase(it);
}

}  // namespace headless
