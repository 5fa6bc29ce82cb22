// The map without the host: the road rows the service gave last, kept with
// their time, drawn by the copy of the page in the application directory.
#include "Tormello.h"
#include "gmaps/Map.h"
#include "zz/Globals.h"
#include "zz/fresh/StoredRoads.h"

void Tormello::keepRoadRows() {
    if (Globals::isOfflineMode || !sqlDb) return;
    if (!storedRoads) storedRoads = std::make_shared<StoredRoads>(sqlDb);
    storedRoads->refresh(rt::Date::now());
}

bool Tormello::openStoredMap() {
    if (!Globals::isOfflineMode || !gmap || !sqlDb) return false;
    if (!storedRoads) storedRoads = std::make_shared<StoredRoads>(sqlDb);
    const std::string page = StoredRoads::localPageUrl();
    if (page.empty()) return false;
    auto rows = storedRoads->load();
    if (!rows) return false;
    gmap->localPage = page;
    gmap->storedRowsStatement = StoredRoads::feedStatement(*rows);
    storedRoadsAt = rows->receivedAt;
    return true;
}
