// The live snowplow: placeholder.
#include "Tormello.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/fresh/FreshState.h"

void Tormello::startTormelloLive() {}
void Tormello::stopTormelloLive() {}
void Tormello::onTormelloLiveAnswer(const KalvetWatchResult&) {}
