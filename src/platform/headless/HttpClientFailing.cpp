/*
 * Posts an I/O failure to the clock for each request; when cancel erases the id before that task
 * runs, done is not called.
 */
#include "platform/headless/HttpClientFailing.h"

#include "runtime/time/Clock.h"

namespace headless {

rt::HttpRequestId HttpClientFailing::send(rt::HttpRequest, rt::HttpCompletion done) {
    rt::HttpRequestId id = ++next_;
    pending_.insert(id);
    clock_.post([this, id, done = std::move(done)] {
        if (!pending_.erase(id)) return;
        rt::HttpResponse r;
        r.error = rt::HttpError::Io;
        r.errorText = "no network";
        if (done) done(r);
    });
    return id;
}

}  // namespace headless
