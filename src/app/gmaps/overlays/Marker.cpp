/*
 * Turns position and visibility changes of a marker into statements for the page, each announced
 * first by a local event. The create function is the checked way in; the constructor takes the
 * options as they come.
 */
#include "gmaps/overlays/Marker.h"

#include "gmaps/Map.h"
#include "gmaps/events/MarkerEvents.h"

std::shared_ptr<Marker> Marker::create(const MarkerOptions& options, const std::string& name,
                                       std::string* error) {
    if (!options.map) {
        if (error) *error = "[MarkerError] You must to set a Map Object on the MarkerOptions Object";
        return nullptr;
    }
    if (!options.position) {
        if (error) *error = "[MarkerError] You must to set a Position for the MarkerOptions Object";
        return nullptr;
    }
    return std::make_shared<Marker>(options, name);
}

Marker::Marker(MarkerOptions options, const std::string& markerName) : options_(std::move(options)) {
    name = markerName;
}

void Marker::setPosition(const LatLng& point) {
    // Stored before the event, so a listener that reads options() finds the new point.
    options_.position = point;
    dispatchEvent(MarkerEvents::POSITION_CHANGED);
    if (options_.map) options_.map->sendToWebView("javascript: " + name + ".setPosition(" + point.toString() + "); ");
}

void Marker::setVisible(bool shown) {
    dispatchEvent(MarkerEvents::VISIBLE_CHANGED);
    // For a marker named m1, hiding sends "javascript: m1.setVisible(false); ". The flag itself is
    // not kept here.
    if (options_.map)
        options_.map->sendToWebView("javascript: " + name + ".setVisible(" + (shown ? "true" : "false") + "); ");
}
