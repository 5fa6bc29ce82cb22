#pragma once
// Event types a marker dispatches; no data beyond the type.
struct MarkerEvents {
    static constexpr const char* POSITION_CHANGED = "position_changed";
    static constexpr const char* VISIBLE_CHANGED = "visible_changed";
};
