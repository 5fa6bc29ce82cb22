#pragma once
// The remote configuration the app fetches at every start, written for the
// sample provinces and pointing back at this host.

#include <string>

namespace host {

struct ProvinceContacts {
    std::string callCenterNumber;
    std::string callCenterEmail;
    std::string facebookFanPageUrl;
};

ProvinceContacts contactsOf(int provinceId);

constexpr const char* CALL_CENTER_TEXT =
    "Il nostro call center è aperto dalle ore 9:00 alle ore 18:00 dal Lunedì al Venerdì";

// `base` is this host's root address as the client reached it, ending in "/".
std::string configurationXml(const std::string& base, const std::string& apiKey,
                             const std::string& tableId, int stopDelayHours);

// Percent-encodes everything but unreserved characters, as a query value.
std::string urlEncode(const std::string& s);

}  // namespace host
