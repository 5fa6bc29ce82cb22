#pragma once
// The one client of the snowplow fleet data, reached through the maker's
// proxy. Two channels: the main one carries the last-passage and the position
// searches (one at a time), the report channel the last report of the whole
// service. Every operation returns at once and later announces its outcome
// with an event; results are read from the fields below or Globals::orvaData.
// Runs on the event thread only.
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "runtime/events/EventDispatcher.h"
#include "runtime/services/HttpClient.h"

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

private:
    enum class Request { None, UltimoPassaggio, TormelloPos };

    void sendMain(Request kind, rt::FormFields fields);
    void onMainDone(Request kind, const rt::HttpResponse& response);
    void onReportDone(const rt::HttpResponse& response);
    void dispatchError(KalvetChannel channel);

    rt::HttpRequestId mainRequest_ = 0;
    rt::HttpRequestId reportRequest_ = 0;
    // Lets completions that outlive the client fall silent.
    std::shared_ptr<bool> alive_;
};
