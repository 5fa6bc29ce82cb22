/*
 * Looks up and strips the Event children of the last-passage reply; without a reply there is
 * nothing to do.
 */
#include "zz/items/FusionClickedObj.h"

#include <vector>

pugi::xml_node FusionClickedObj::firstPassageEvent() const {
    if (!ultimoPassaggioRow) return {};
    return ultimoPassaggioRow->document_element().child("Event");
}

void FusionClickedObj::dropPassageEvents() {
    if (!ultimoPassaggioRow) return;
    pugi::xml_node root = ultimoPassaggioRow->document_element();
    std::vector<pugi::xml_node> events;
    // Collected first, as the walk cannot go on from a removed node.
    for (pugi::xml_node e = root.child("Event"); e; e = e.next_sibling("Event")) events.push_back(e);
    for (auto& e : events) root.remove_child(e);
}
