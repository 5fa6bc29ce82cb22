// The service going away while the app runs. The map already drawn stays
// as it is and can still be used; once a request to the service fails, the
// stored-map strip goes over it ("Ultimo dato noto: ..." and "Riprova"), and
// the next answer takes it away.
#include "Tormello.h"
#include "gmaps/Map.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/Globals.h"
#include "zz/OfflineMapNotice.h"

void Tormello::watchServiceAnswers() {
    if (!ws) return;
    for (const char* answer : {KalvetWs::EVENT_SERVICE_ORVA_RECEIVED, KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED,
                               KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED})
        ws->addEventListener(answer, [this](rt::Event&) { serviceAnswered(); });
    // Both channels: the status, and the passage or position the user asked.
    ws->addEventListener(KalvetWs::EVENT_ERROR, [this](rt::Event&) { serviceRequestFailed(); });
    // And what is asked again in the background: the saved streets, the
    // snowplow followed live.
    ws->onWatchAnswer = [this](bool ok) { ok ? serviceAnswered() : serviceRequestFailed(); };
}

void Tormello::serviceAnswered() {
    serviceAnsweredAt = rt::Date::now();
    if (offlineNotice) offlineNotice->serviceAnswered();
}

void Tormello::serviceRequestFailed() {
    // A start without the host has its own notice or strip.
    if (Globals::isOfflineMode || !mapIsReady || !gmap) return;
    if (!offlineNotice) offlineNotice = std::make_shared<OfflineMapNotice>(*this);
    if (offlineNotice->isShown() && !offlineNotice->isOverLiveMap()) return;
    offlineNotice->serviceFailed();
    // Without any answer this run, the strip has no age to tell.
    const std::optional<rt::Date> at = serviceAnsweredAt ? serviceAnsweredAt : storedRoadsAt;
    if (at) offlineNotice->showOverLiveMap(gmap->viewport(), *at);
}
