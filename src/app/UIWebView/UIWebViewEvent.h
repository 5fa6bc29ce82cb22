/*
 * Carries a web view report to its listeners: the type says what happened, and the two optional
 * fields hold the function name or the address where there is one.
 */
#pragma once
#include <optional>
#include <string>

#include "runtime/events/Event.h"

// The wrapper's events. The type doubles as the response value.
class UIWebViewEvent : public rt::Event {
public:
    // Matched against the status code only; the event sent for it has the reported level as its
    // type.
    static constexpr const char* NATIVE_VIEW_RESPONSE_EVENT = "RESPONSE_RETURN";
    static constexpr const char* FINISH_LOAD = "FINISH_LOAD";
    static constexpr const char* LOCATION_CHANGE = "LOCATION_CHANGE";
    static constexpr const char* JS_TRIGGER_AS3 = "JS_TRIGGER_AS3";

    explicit UIWebViewEvent(std::string type, std::optional<std::string> functionName = {},
                            std::optional<std::string> url = {})
        : rt::Event(std::move(type)), functionName(std::move(functionName)), url(std::move(url)) {}

    const std::string& responseValue() const { return type; }
    std::optional<std::string> functionName;
    std::optional<std::string> url;
};
