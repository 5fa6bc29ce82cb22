// The live snowplow on the shell: started where the marker is placed,
// paused and resumed with the app by the fresh handlers through
// tormelloLiveSchedule; it stops itself when the map says the page lost
// the marker.
#include "Tormello.h"
#include "gmaps/Map.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/fresh/FreshState.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"
#include "zz/live/TormelloLive.h"

void Tormello::startTormelloLive() {
    const auto road = currentFusionClicked;
    if (!gmap || !road || !road->tormelloPosResponse) return;
    if (!tormelloLive) {
        tormelloLive = std::make_shared<TormelloLive>(ws);
        tormelloLiveSchedule = tormelloLive->schedule();
        // The marker stays on the page under another section, unseen.
        tormelloLive->mapOnScreen = [this] { return currentSection.empty() || currentSection == "mappa"; };
        tormelloLive->onReport = [this](const rt::Date& at) {
            if (!freshState) return;
            freshState->tormelloReportAt = at;
            freshState->positionFromStore = false;
        };
    }
    // The time of the marker's report so far is the one that placed it.
    // A stored position standing in keeps its own time.
    if (freshState && !freshState->positionFromStore) freshState->tormelloReportAt = ws->currentTormelloPosAt;
    tormelloLive->start(gmap, road, *road->tormelloPosResponse);
    if (freshPaused()) tormelloLiveSchedule->pause();
}

