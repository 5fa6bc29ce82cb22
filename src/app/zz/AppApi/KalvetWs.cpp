#include "zz/AppApi/KalvetWs.h"

#include <vector>

#include "runtime/services/Runtime.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/fresh/FreshStore.h"

namespace {

// The proxy answers HTTP errors with a body too; none of them is a reply.
bool failed(const rt::HttpResponse& response) {
    return !response.ok() || response.status >= 400;
}

// Null stands for both malformed XML and a document without a root element, so callers need a
// single test. The shared pointer lets the result outlive this call.
std::shared_ptr<pugi::xml_document> parseReply(const std::string& body) {
    auto doc = std::make_shared<pugi::xml_document>();
    pugi::xml_parse_result parsed = doc->load_buffer(body.data(), body.size());
    if (!parsed || !doc->document_element()) return nullptr;
    return doc;
}

// Every serviceEnd of a passage reply, in reply order.
std::vector<std::string> serviceEnds(const pugi::xml_document& reply) {
    std::vector<std::string> out;
    for (pugi::xml_node e : reply.document_element().children("Event")) {
        std::string end = e.attribute("serviceEnd").as_string();
        if (!end.empty()) out.push_back(std::move(end));
    }
    return out;
}

// Yields one piece more than there are commas: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty piece. The caller can therefore read the first piece without a check.
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type from = 0;
    while (true) {
        auto comma = text.find(',', from);
        if (comma == std::string::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
}

}  // namespace

KalvetWs::KalvetWs() : alive_(std::make_shared<bool>(true)) {}

KalvetWs::~KalvetWs() {
    *alive_ = false;
    auto& http = rt::Runtime::services().http;
    if (http) {
        if (mainRequest_) http->cancel(mainRequest_);
        if (reportRequest_) http->cancel(reportRequest_);
        for (auto id : watchRequests_)
            if (id) http->cancel(id);
    }
}

void KalvetWs::setStore(std::shared_ptr<FreshStore> store) { store_ = std::move(store); }

std::string KalvetWs::passageKey(const std::string& street, const std::string& streetType) {
    return street + ", " + streetType;
}

rt::HttpRequest KalvetWs::conditional(rt::HttpRequest request, const Asked& asked) const {
    if (!store_) return request;
    auto stored = store_->reply(asked.kind, asked.key);
    if (!stored) return request;
    if (!stored->etag.empty()) request.headers.emplace_back("If-None-Match", stored->etag);
    if (!stored->lastModified.empty()) request.headers.emplace_back("If-Modified-Since", stored->lastModified);
    return request;
}

std::optional<KalvetWs::Outcome> KalvetWs::take(const rt::HttpResponse& response, const Asked& asked) {
    const rt::Date now = rt::Date::now();
    // A conditional post whose reply is unchanged may be refused with 412
    // rather than answered with 304; either way the stored reply holds.
    const bool unchanged = response.status == 304 || response.status == 412;
    if (unchanged && store_) {
        auto stored = store_->reply(asked.kind, asked.key);
        if (!stored) return std::nullopt;
        auto doc = parseReply(stored->body);
        if (!doc) return std::nullopt;
        store_->confirmReply(asked.kind, asked.key, now);
        return Outcome{std::move(doc), true, now};
    }
    if (failed(response) || unchanged) return std::nullopt;
    auto doc = parseReply(response.body);
    if (!doc) return std::nullopt;
    if (store_) {
        store_->keepReply(asked.kind, asked.key,
                          {response.body, now, response.header("ETag"), response.header("Last-Modified")});
    }
    return Outcome{std::move(doc), false, now};
}

void KalvetWs::getLastReportFromProxy() {
    auto& http = rt::Runtime::http();
    if (reportRequest_) http.cancel(reportRequest_);
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::proxyOrvaLastReportUrl;
    Asked asked{FreshStore::REPORT, "", "", ""};
    std::weak_ptr<bool> alive = alive_;
    reportRequest_ = http.send(conditional(std::move(request), asked),
                               [this, alive, asked](const rt::HttpResponse& response) {
                                   if (alive.expired()) return;
                                   reportRequest_ = 0;
                                   auto outcome = take(response, asked);
                                   if (!outcome) return dispatchError(KalvetChannel::Report);
                                   lastReportAt = outcome->receivedAt;
                                   Globals::orvaData = std::move(outcome->reply);
                                   dispatchEvent(EVENT_SERVICE_ORVA_RECEIVED);
                               });
}

void KalvetWs::getUltimoPassaggioFromProxy(const std::string& street, const std::string& streetType) {
    const std::string via = passageKey(street, streetType);
    sendMain(Request::UltimoPassaggio, {{"via", via}}, {FreshStore::PASSAGE, via, street, streetType});
}

void KalvetWs::getViaTypeTroncoTormelloPos(const std::string& zoneCode) {
    sendMain(Request::TormelloPos, {{"zonecod", zoneCode}}, {FreshStore::POSITION, zoneCode, "", ""});
}

void KalvetWs::sendMain(Request kind, rt::FormFields fields, Asked asked) {
    auto& http = rt::Runtime::http();
    // A reply is only ever read for the request that is current: the one it
    // replaces is dropped unanswered rather than taken for the new one.
    if (mainRequest_) http.cancel(mainRequest_);
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::proxyOrvaUrl;
    request.fields = std::move(fields);
    mainAsked_ = asked;
    std::weak_ptr<bool> alive = alive_;
    mainRequest_ = http.send(conditional(std::move(request), asked),
                             [this, alive, kind](const rt::HttpResponse& response) {
                                 if (alive.expired()) return;
                                 onMainDone(kind, response);
                             });
}

void KalvetWs::onMainDone(Request kind, const rt::HttpResponse& response) {
    mainRequest_ = 0;
    auto outcome = take(response, mainAsked_);
    if (!outcome) return dispatchError(KalvetChannel::Main);
    if (kind == Request::UltimoPassaggio) {
        if (store_) store_->addPassages(mainAsked_.street, mainAsked_.streetType, serviceEnds(*outcome->reply),
                                        outcome->receivedAt);
        currentResultAt = outcome->receivedAt;
        currentResult = std::move(outcome->reply);
        dispatchEvent(EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED);
    } else {
        currentTormelloPosAt = outcome->receivedAt;
        currentTormelloPosResponse = positionFromReply(*outcome->reply);
        dispatchEvent(EVENT_PROXY_TORMELLO_POS_RECEIVED);
    }
}

void KalvetWs::watchPassage(const std::string& street, const std::string& streetType, WatchDone done) {
    const std::string via = passageKey(street, streetType);
    sendWatch({FreshStore::PASSAGE, via, street, streetType}, {{"via", via}}, false, std::move(done));
}

void KalvetWs::watchPosition(const std::string& zoneCode, WatchDone done) {
    sendWatch({FreshStore::POSITION, zoneCode, "", ""}, {{"zonecod", zoneCode}}, true, std::move(done));
}

void KalvetWs::sendWatch(Asked asked, rt::FormFields fields, bool position, WatchDone done) {
    auto& http = rt::Runtime::http();
    rt::HttpRequestId& current = watchRequests_[position ? 1 : 0];
    if (current) http.cancel(current);
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::proxyOrvaUrl;
    request.fields = std::move(fields);
    std::weak_ptr<bool> alive = alive_;
    current = http.send(
        conditional(std::move(request), asked),
        [this, alive, asked, position, done = std::move(done)](const rt::HttpResponse& response) {
            if (alive.expired()) return;
            watchRequests_[position ? 1 : 0] = 0;
            KalvetWatchResult result;
            result.status = response.status;
            if (auto outcome = take(response, asked)) {
                result.ok = true;
                result.notModified = outcome->notModified;
                result.receivedAt = outcome->receivedAt;
                result.reply = outcome->reply;
                if (position) {
                    result.position = positionFromReply(*outcome->reply);
                } else if (store_) {
                    store_->addPassages(asked.street, asked.streetType, serviceEnds(*outcome->reply),
                                        outcome->receivedAt);
                }
            }
            if (onWatchAnswer) onWatchAnswer(result.ok);
            if (done) done(result);
        });
}

void KalvetWs::dispatchError(KalvetChannel channel) {
    KalvetErrorEvent event(EVENT_ERROR, channel);
    dispatchEvent(event);
}

std::string KalvetWs::positionFromReply(const pugi::xml_document& reply) {
    pugi::xml_node event = reply.document_element().child("Event");
    if (!event) return "";
    auto pieces = splitAtCommas(event.attribute("address").as_string());
    // Without a type after the street there is no track to name.
    if (pieces.size() < 2) return "";
    // An address "DANTE, VIA" with idAddress "12" splits into "DANTE" and " VIA" and gives
    // "DANTE|VIA|12". Only the type loses its spaces; the street keeps its own, and pieces after
    // the second are ignored.
    return pieces[0] + "|" + OrvaUtils::removeSpaces(pieces[1]) + "|" +
           event.attribute("idAddress").as_string();
}
