// Saved streets: placeholder until the list and its watch are in.
#include "Tormello.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/fresh/FreshState.h"

void Tormello::toggleSavedStreet(rt::Event*) {}
void Tormello::openMyStreets(rt::Event*) {}
void Tormello::showBanner(const std::string&) {}
void Tormello::startMyStreetsWatch() {}
void Tormello::watchNextSavedStreet() {}
void Tormello::onSavedStreetAnswer(const KalvetWatchResult&) {}
