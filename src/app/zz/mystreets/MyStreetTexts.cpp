#include "zz/mystreets/MyStreetTexts.h"

#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/fresh/FreshTexts.h"

namespace MyStreetTexts {

std::string newestServiceEnd(const pugi::xml_document& reply) {
    std::string newest;
    for (pugi::xml_node e : reply.document_element().children("Event")) {
        std::string end = e.attribute("serviceEnd").as_string();
        if (isNewer(end, newest)) newest = std::move(end);
    }
    return newest;
}

bool isNewer(const std::string& candidate, const std::string& known) {
    auto next = OrvaUtils::parseDateFormatOrva(candidate);
    if (!next) return false;
    auto last = OrvaUtils::parseDateFormatOrva(known);
    // The same pass may come back with other seconds or fraction: only a
    // later minute is a new pass.
    return !last || next->time() / 60000 > last->time() / 60000;
}

std::string lastPassageLine(const std::string& serviceEnd) {
    auto at = OrvaUtils::parseDateFormatOrva(serviceEnd);
    if (!at) return NO_PASSAGE;
    return "Ultimo passaggio: " + Globals::getDateFrontEndFormat(*at) + " ore " +
           Globals::getTimeFromDate(*at, ":", false);
}

std::string ageLine(const std::string& serviceEnd, const rt::Date& now) {
    auto at = OrvaUtils::parseDateFormatOrva(serviceEnd);
    return at ? FreshTexts::relative(*at, now) : std::string();
}

}  // namespace MyStreetTexts
