// The XML the app reads from outside: the configuration, the fleet proxy's
// replies and the weather feed, parsed as the app parses them and handed to
// the code that reads them. Whatever comes, no crash, and the settings the configuration
// fills keep their shape.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/InitConfig.h"
#include "zz/Meteo_mc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The service rules compare with now, on the app's clock.
    static rt::Clock clock(1423130400000);  // 2015-02-05 10:00 in Rome
    rt::Runtime::services().clock = &clock;
    Globals::reset();
    auto doc = std::make_shared<pugi::xml_document>();
    if (!doc->load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8)) return 0;

    if (InitConfig::parseConfig(doc)) {
        for (const pugi::xml_node& p : Globals::provinceList) {
            // What the shell and the contacts screen read of each province.
            (void)p.attribute("lat").as_double();
            (void)p.attribute("lng").as_double();
            (void)p.child("callCenterText").text().get();
        }
        if (Globals::hoursStopDelay !=
            doc->child("main").child("service").attribute("stopdelayhours").as_int(0))
            std::abort();
    }

    const std::string position = KalvetWs::positionFromReply(*doc);
    if (!doc->document_element().child("Event") && !position.empty()) std::abort();

    Globals::orvaData = doc;
    (void)OrvaUtils::getServiceIsActive();
    const pugi::xml_node event = doc->document_element().child("Event");
    if (auto end = OrvaUtils::parseDateFormatOrva(event.attribute("serviceEnd").value()))
        (void)OrvaUtils::getProssimoPassaggio(*end, event.attribute("hours").as_double(1.5));
    // The weather screen's tabs and rows.
    for (pugi::xml_node localita : doc->document_element().children("localita"))
        for (pugi::xml_node p : localita.children("previsione")) {
            (void)Meteo_mc::tabLabel(p.attribute("time").as_string(), "ita");
            (void)Meteo_mc::dataLines(p);
        }
    (void)Meteo_mc::parseDateText(doc->document_element().attribute("downloadData").as_string());
    Globals::reset();
    return 0;
}
