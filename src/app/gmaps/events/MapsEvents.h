#pragma once
// Event types the map dispatches; the events carry nothing but their type.
struct MapsEvents {
    static constexpr const char* MAP_READY = "mapReady";
    static constexpr const char* ZOOM_CHANGED = "zoom_changed";
    static constexpr const char* CENTER_CHANGED_BY_HAND = "center_changed_hand";
    static constexpr const char* URL_CHANGED_OUTSIDE_MAP = "outside_map";
    static constexpr const char* TILES_LOADED = "tiles_loaded";
    static constexpr const char* MARKER_CLICKED = "marker_click_event";
    static constexpr const char* FUSION_LAYER_CLICKED = "fusion_layer_click_event";
    static constexpr const char* MAP_JS_LOADED = "map_js_loaded_event";
    static constexpr const char* MAP_JS_NOT_LOADED = "map_js_not_loaded_event";
    // The snowplow marker was placed on a track (the map's tormelloTrack),
    // and the page lost it: it was reloaded or cleared.
    static constexpr const char* TORMELLO_MARKER_PLACED = "tormello_marker_placed";
    static constexpr const char* TORMELLO_MARKER_GONE = "tormello_marker_gone";
};
