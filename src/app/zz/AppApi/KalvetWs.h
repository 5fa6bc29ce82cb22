#pragma once
// The one client of the snowplow fleet data, reached through the maker's
// proxy. Two channels: the main one carries the last-passage and the position
// searches (one at a time), the report channel the last report of the whole
// service. Every operation returns at once and later announces its outcome
// with an event; results are read from the fields below or Globals::orvaData.
// Runs on the event thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "runtime/events/EventDispatcher.h"
#include "runtime/services/HttpClient.h"
#include "runtime/time/Date.h"

class FreshStore;

// The outcome of a request of the watch channel, which the app's own
// repeated asking uses so that it never takes the main channel from the card.
struct KalvetWatchResult {
    bool ok = false;
    int status = 0;           // the HTTP status; 0 without an answer
    bool notModified = false;  // the service confirmed the stored reply
    std::shared_ptr<pugi::xml_document> reply;
    std::string position;  // position requests: as currentTormelloPosResponse
    rt::Date receivedAt;
};

// Which channel a failure came from. EVENT_ERROR keeps one type for both so
// that every listener still hears it; the payload lets a listener waiting for
// a street answer ignore a failed status request.
enum class KalvetChannel { Main, Report };

class KalvetErrorEvent : public rt::Event {
public:
    KalvetErrorEvent(std::string type, KalvetChannel channel)
        : rt::Event(std::move(type)), channel(channel) {}
    KalvetChannel channel;
};

class KalvetWs : public rt::EventDispatcher {
public:
    static constexpr const char* EVENT_SERVICE_ORVA_RECEIVED = "orva_received";
    static constexpr const char* EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED = "ultimo_passaggio_received";
    static constexpr const char* EVENT_PROXY_TORMELLO_POS_RECEIVED = "tormello_pos_received";
    static constexpr const char* EVENT_ERROR = "orva_error";

    KalvetWs();
    ~KalvetWs() override;

    // Report channel: POST to Globals::proxyOrvaLastReportUrl, no variables.
    void getLastReportFromProxy();
    // Main channel: POST `via` = street + ", " + type to Globals::proxyOrvaUrl.
    void getUltimoPassaggioFromProxy(const std::string& street, const std::string& streetType);
    // Main channel: POST `zonecod` to Globals::proxyOrvaUrl.
    void getViaTypeTroncoTormelloPos(const std::string& zoneCode);

    // The latest last-passage reply; null until one arrives, kept on failure.
    std::shared_ptr<pugi::xml_document> currentResult;
    // "" or street + "|" + type + "|" + trunk code of the latest position reply.
    std::string currentTormelloPosResponse;

    // Reads a position reply into the form of currentTormelloPosResponse.
    static std::string positionFromReply(const pugi::xml_document& reply);

    // When each result above arrived (device clock), or came back from the
    // store; none until then.
    std::optional<rt::Date> lastReportAt;
    std::optional<rt::Date> currentResultAt;
    std::optional<rt::Date> currentTormelloPosAt;

    // With a store, every reply is kept with its validators, a request with
    // stored validators asks conditionally, and a "not modified" answer
    // reuses the stored reply; every passage seen is added to the history.
    void setStore(std::shared_ptr<FreshStore> store);
    const std::shared_ptr<FreshStore>& store() const { return store_; }

    // The watch channels, one for passages and one for positions, each
    // with one request at a time (a new one replaces the one in flight,
    // which then never answers). No events: the callback gets the outcome.
    using WatchDone = std::function<void(const KalvetWatchResult&)>;
    void watchPassage(const std::string& street, const std::string& streetType, WatchDone done);
    void watchPosition(const std::string& zoneCode, WatchDone done);
    // Told of every watch answer, before its own callback: whether it came.
    std::function<void(bool ok)> onWatchAnswer;
    bool watchBusy() const { return watchRequests_[0] != 0 || watchRequests_[1] != 0; }

    // The key a passage reply is stored under.
    static std::string passageKey(const std::string& street, const std::string& streetType);

    // The stored reply a response stands for: the body of a 200, the stored
    // body of a 304 (or 412 to a conditional post); none when the response
    // is a failure or names a reply that is not stored.
    struct Outcome {
        std::shared_ptr<pugi::xml_document> reply;
        bool notModified = false;
        rt::Date receivedAt;
    };

private:
    struct Asked {
        std::string kind, key;
        std::string street, streetType;  // passage requests
    };
    rt::HttpRequest conditional(rt::HttpRequest request, const Asked& asked) const;
    std::optional<Outcome> take(const rt::HttpResponse& response, const Asked& asked);
    void sendWatch(Asked asked, rt::FormFields fields, bool position, WatchDone done);
    std::shared_ptr<FreshStore> store_;
    rt::HttpRequestId watchRequests_[2] = {0, 0};
    Asked mainAsked_;

private:
    enum class Request { None, UltimoPassaggio, TormelloPos };

    void sendMain(Request kind, rt::FormFields fields, Asked asked);
    void onMainDone(Request kind, const rt::HttpResponse& response);
    void dispatchError(KalvetChannel channel);

    rt::HttpRequestId mainRequest_ = 0;
    rt::HttpRequestId reportRequest_ = 0;
    // Lets completions that outlive the client fall silent.
    std::shared_ptr<bool> alive_;
};
