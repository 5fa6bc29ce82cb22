#include "runtime/net/HttpClientCurl.h"

#include <curl/curl.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <vector>

#include "runtime/services/Files.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The constructor calls this before it starts its worker, and call_once keeps several clients from
// repeating the global set-up.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Percent-encodes one name or value: "a b&c" becomes "a%20b%26c". curl allocates the result, so it
// must be released with curl_free, which accepts null.
std::string escape(const std::string& s) {
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// Sorts refused schemes and TLS failures from ordinary network trouble; run reports the former as
// HttpError::Security and the rest as HttpError::Io.
bool isSecurityError(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:  // a scheme we refuse (file:, ftp:, ...)
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
        case CURLE_USE_SSL_FAILED:
            return true;
        default:
            return false;
    }
}

}  // namespace

struct HttpClientCurl::Transfer {
    HttpRequestId id = 0;
    HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string postBody;
    std::string url;
    std::string body;
    std::vector<std::pair<std::string, std::string>> replyHeaders;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    SteadyClock::time_point lastActivity;
    curl_off_t lastDown = 0, lastUp = 0;
    std::size_t maxBytes = 0;
    bool tooLarge = false;

    ~Transfer() {
        // The easy handle goes first because it still refers to the header list.
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // Past the cap curl stops the transfer: a write of fewer bytes than given.
        if (t->body.size() + size * count > t->maxBytes) {
            // curl reports only a write error for this, so the flag lets run name the real cause.
            // With a cap of 100 and 90 bytes held, 10 more fit and 11 do not.
            t->tooLarge = true;
            return 0;
        }
        t->body.append(data, size * count);
        t->lastActivity = SteadyClock::now();
        return size * count;
    }

    // One header line at a time; a new status line (a redirect's next
    // reply, or a 100 Continue) starts the list again.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            t->replyHeaders.clear();
        } else if (auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
            std::string value = line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? "" : value.substr(first);
            t->replyHeaders.emplace_back(line.substr(0, colon), std::move(value));
        }
        return size * count;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
        auto* t = static_cast<Transfer*>(self);
        // curl also calls this when nothing has moved, so only a changed byte count is activity.
        // Uploads count too, which keeps a long post from looking idle. Returning nonzero would
        // abort the transfer.
        if (down != t->lastDown || up != t->lastUp) {
            t->lastDown = down;
            t->lastUp = up;
            t->lastActivity = SteadyClock::now();
        }
        return 0;
    }
};

HttpClientCurl::Settings HttpClientCurl::Settings::fromJson(const std::string& text) {
    Settings s;
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // Text that does not parse, or is not an object, leaves all the defaults.
    if (!doc.is_object()) return s;
    auto number = [&](const char* key, auto& into) {
        auto it = doc.find(key);
        // A value that is no number or is below 1 keeps its default, so a timeout or size cap
        // cannot be set to zero here. Fractions are cut: 1500.9 becomes 1500.
        if (it == doc.end() || !it->is_number() || it->template get<double>() < 1) return;
        into = static_cast<std::remove_reference_t<decltype(into)>>(it->template get<double>());
    };
    number("httpConnectTimeoutMs", s.connectTimeoutMs);
    number("httpIdleTimeoutMs", s.idleTimeoutMs);
    number("httpTotalTimeoutMs", s.totalTimeoutMs);
    number("httpMaxReplyBytes", s.maxReplyBytes);
    return s;
}

HttpClientCurl::Settings HttpClientCurl::Settings::fromAppSettings(const Files& files) {
    return fromJson(files.readApp("settings.json").value_or(""));
}

HttpClientCurl::HttpClientCurl(Clock& clock) : HttpClientCurl(clock, Settings{}) {}

// The clock is held by reference and the worker posts to it, so it must outlive the client.
HttpClientCurl::HttpClientCurl(Clock& clock, Settings settings)
    : clock_(clock), settings_(std::move(settings)), alive_(std::make_shared<bool>(true)) {
    initCurlOnce();
    multi_ = curl_multi_init();
    // The thread starts last because run reads multi_ and settings_ at once.
    worker_ = std::thread([this] { run(); });
}

HttpClientCurl::~HttpClientCurl() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Ends a wait in curl_multi_poll so that the worker sees stopping_ promptly. The join must
    // come before the cleanup, since run still removes its handles from multi_ on the way out.
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    worker_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
    // Completions already posted find the client gone and do nothing.
    alive_.reset();
}

std::string HttpClientCurl::encodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += escape(k);
        out += '=';
        out += escape(v);
    }
    return out;
}

// Inserts the fields before any fragment and joins them to an existing query: "/a?x=1#top" with
// b=2 gives "/a?x=1&b=2#top".
std::string HttpClientCurl::urlWithQuery(const std::string& url, const FormFields& fields) {
    if (fields.empty()) return url;
    std::string out = url;
    const auto hash = out.find('#');
    std::string fragment;
    if (hash != std::string::npos) {
        fragment = out.substr(hash);
        out.erase(hash);
    }
    if (out.find('?') == std::string::npos) {
        out += '?';
    } else if (out.back() != '?' && out.back() != '&') {
        out += '&';
    }
    return out + encodeForm(fields) + fragment;
}

// The completion is registered before the transfer is queued, so a result always finds its entry
// unless the request was cancelled or timed out.
HttpRequestId HttpClientCurl::send(HttpRequest request, HttpCompletion done) {
    auto t = std::make_shared<Transfer>();
    t->id = ++nextId_;
    t->request = std::move(request);
    t->maxBytes = settings_.maxReplyBytes;
    pending_[t->id] = std::move(done);
    std::weak_ptr<bool> alive = alive_;
    // Limits the whole request, including time spent in the queue, whereas the worker's idle limit
    // covers only gaps between bytes.
    deadlines_[t->id] =
        clock_.callLater(static_cast<double>(settings_.totalTimeoutMs), [this, alive, id = t->id] {
            if (alive.expired()) return;
            // The timer has fired, so its entry goes before cancel could try to cancel it.
            deadlines_.erase(id);
            auto it = pending_.find(id);
            if (it == pending_.end()) return;
            // Moved out before cancel erases the entry. The emptied entry still counts there, so
            // the worker is told to stop the transfer.
            HttpCompletion late = std::move(it->second);
            cancel(id);
            HttpResponse response;
            response.error = HttpError::Io;
            response.errorText = "time-out: no complete reply within " +
                                 std::to_string(settings_.totalTimeoutMs) + " ms";
            // Called last, as the completion may send or cancel requests itself.
            if (late) late(response);
        });
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(t);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
    return t->id;
}

// The completion is dropped without being called. An id that is unknown or already reported stops
// at the erase and does not wake the worker.
void HttpClientCurl::cancel(HttpRequestId id) {
    if (auto d = deadlines_.find(id); d != deadlines_.end()) {
        clock_.cancel(d->second);
        deadlines_.erase(d);
    }
    if (pending_.erase(id) == 0) return;
    {
        std::lock_guard lock(mutex_);
        cancelled_.insert(id);
    }
    curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

int HttpClientCurl::inFlight() const {
    // Counts requests whose outcome has not been delivered yet, so queued ones and those finished
    // on the worker but still posted are included.
    return static_cast<int>(pending_.size());
}

void HttpClientCurl::run() {
    CURLM* multi = static_cast<CURLM*>(multi_);
    std::map<CURL*, std::shared_ptr<Transfer>> active;
    const auto idle = std::chrono::milliseconds(settings_.idleTimeoutMs);

    auto finish = [&](const std::shared_ptr<Transfer>& t, HttpResponse response) {
        std::weak_ptr<bool> alive = alive_;
        clock_.post([this, alive, id = t->id, response = std::move(response)] {
            if (alive.expired()) return;
            auto it = pending_.find(id);
            if (it == pending_.end()) return;  // cancelled meanwhile
            HttpCompletion done = std::move(it->second);
            pending_.erase(it);
            if (auto d = deadlines_.find(id); d != deadlines_.end()) {
                clock_.cancel(d->second);
                deadlines_.erase(d);
            }
            if (done) done(response);
        });
    };

    auto start = [&](const std::shared_ptr<Transfer>& t) {
        const HttpRequest& r = t->request;
        CURL* e = curl_easy_init();
        t->easy = e;
        const bool post = r.method == "POST";
        t->url = post ? r.url : urlWithQuery(r.url, r.fields);
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings_.maxRedirects);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
        if (post) {
            if (!r.fields.empty()) {
                t->postBody = encodeForm(r.fields);
                t->headers = curl_slist_append(t->headers,
                                               "Content-Type: application/x-www-form-urlencoded");
            } else {
                t->postBody = r.body;
                std::string type = r.contentType.empty() ? "text/plain" : r.contentType;
                t->headers = curl_slist_append(t->headers, ("Content-Type: " + type).c_str());
            }
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody.data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t->postBody.size()));
        }
        for (const auto& [name, value] : r.headers) {
            t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
        }
        if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        t->lastActivity = SteadyClock::now();
        curl_multi_add_handle(multi, e);
        active[e] = t;
    };

    auto drop = [&](CURL* e) {
        curl_multi_remove_handle(multi, e);
        active.erase(e);
    };

    for (;;) {
        std::deque<std::shared_ptr<Transfer>> fresh;
        std::set<HttpRequestId> cancelled;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            fresh.swap(incoming_);
            cancelled.swap(cancelled_);
        }
        for (auto& t : fresh) {
            if (!cancelled.count(t->id)) start(t);
        }
        if (!cancelled.empty()) {
            std::vector<CURL*> gone;
            for (auto& [e, t] : active) {
                if (cancelled.count(t->id)) gone.push_back(e);
            }
            for (CURL* e : gone) drop(e);
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* e = msg->easy_handle;
            auto it = active.find(e);
            if (it == active.end()) continue;
            std::shared_ptr<Transfer> t = it->second;
            HttpResponse response;
            long status = 0;
            curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
            response.status = static_cast<int>(status);
            response.headers = std::move(t->replyHeaders);
            const CURLcode code = msg->data.result;
            if (code == CURLE_OK) {
                response.body = std::move(t->body);
                if (status >= 400) {
                    response.error = HttpError::Io;
                    response.errorText = "HTTP status " + std::to_string(status);
                }
            } else if (t->tooLarge) {
                response.error = HttpError::Io;
                response.errorText =
                    "the reply is larger than " + std::to_string(t->maxBytes) + " bytes";
            } else {
                response.error = isSecurityError(code) ? HttpError::Security : HttpError::Io;
                response.errorText = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
            }
            drop(e);
            finish(t, std::move(response));
        }

        const auto now = SteadyClock::now();
        std::vector<CURL*> stalled;
        for (auto& [e, t] : active) {
            if (now - t->lastActivity >= idle) stalled.push_back(e);
        }
        for (CURL* e : stalled) {
            std::shared_ptr<Transfer> t = active[e];
            drop(e);
            HttpResponse response;
            response.error = HttpError::Io;
            response.errorText =
                "time-out: no data for " + std::to_string(settings_.idleTimeoutMs) + " ms";
            finish(t, std::move(response));
        }

        // Wake often enough to notice an idle transfer on time.
        int waitMs = 1000;
        if (!active.empty()) {
            waitMs = static_cast<int>(std::min<long>(settings_.idleTimeoutMs / 4 + 1, 100));
        }
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }

    for (auto& [e, t] : active) curl_multi_remove_handle(multi, e);
    active.clear();
}

}  // namespace rt
