/*
 * Fetches fleet data through the proxy over two independent channels, each with its own request
 * id, so a report request does not disturb a street search. A new request cancels the one pending
 * on its channel. Each completion clears its id, checks and parses the body, stores the result and
 * only then dispatches the event, so listeners can read the result at once.
 */
#include "zz/AppApi/KalvetWs.h"

#include <vector>

#include "runtime/services/Runtime.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"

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
    }
}

void KalvetWs::getLastReportFromProxy() {
    auto& http = rt::Runtime::http();
    if (reportRequest_) http.cancel(reportRequest_);
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::proxyOrvaLastReportUrl;
    // The callback holds only a weak reference, which expires with the client's own alive_. It
    // must be tested before any member is touched.
    std::weak_ptr<bool> alive = alive_;
    reportRequest_ = http.send(std::move(request), [this, alive](const rt::HttpResponse& response) {
        if (alive.expired()) return;
        onReportDone(response);
    });
}

void KalvetWs::getUltimoPassaggioFromProxy(const std::string& street, const std::string& streetType) {
    sendMain(Request::UltimoPassaggio, {{"via", street + ", " + streetType}});
}

void KalvetWs::getViaTypeTroncoTormelloPos(const std::string& zoneCode) {
    sendMain(Request::TormelloPos, {{"zonecod", zoneCode}});
}

void KalvetWs::sendMain(Request kind, rt::FormFields fields) {
    auto& http = rt::Runtime::http();
    // A reply is only ever read for the request that is current: the one it
    // replaces is dropped unanswered rather than taken for the new one.
    if (mainRequest_) http.cancel(mainRequest_);
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::proxyOrvaUrl;
    request.fields = std::move(fields);
    std::weak_ptr<bool> alive = alive_;
    // The kind travels with the callback because the reply itself is not examined to tell which
    // search it answers.
    mainRequest_ = http.send(std::move(request), [this, alive, kind](const rt::HttpResponse& response) {
        if (alive.expired()) return;
        onMainDone(kind, response);
    });
}

void KalvetWs::onMainDone(Request kind, const rt::HttpResponse& response) {
    // Reset first, so that a listener starting another search from the event does not cancel a
    // request that is already finished.
    mainRequest_ = 0;
    if (failed(response)) return dispatchError(KalvetChannel::Main);
    auto doc = parseReply(response.body);
    if (!doc) return dispatchError(KalvetChannel::Main);
    if (kind == Request::UltimoPassaggio) {
        currentResult = std::move(doc);
        dispatchEvent(EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED);
    } else {
        // A reply that parses but holds no usable position stores "" and still announces success;
        // listeners have to check for the empty string.
        currentTormelloPosResponse = positionFromReply(*doc);
        dispatchEvent(EVENT_PROXY_TORMELLO_POS_RECEIVED);
    }
}

void KalvetWs::onReportDone(const rt::HttpResponse& response) {
    reportRequest_ = 0;
    if (failed(response)) return dispatchError(KalvetChannel::Report);
    auto doc = parseReply(response.body);
    if (!doc) return dispatchError(KalvetChannel::Report);
    // Replaced only after a good parse, so a failed request leaves the previous report in place
    // for OrvaUtils::getServiceIsActive.
    Globals::orvaData = std::move(doc);
    dispatchEvent(EVENT_SERVICE_ORVA_RECEIVED);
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
