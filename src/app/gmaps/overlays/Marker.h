#pragma once
// A marker that lives in the page under the variable named like this node.
// It keeps nothing but its name, map and options: constructing one sends
// nothing, and its statements address the page's own variable.
#include <memory>
#include <string>

#include "gmaps/LatLng.h"
#include "gmaps/overlays/MarkerOptions.h"
#include "runtime/display/Sprite.h"

class Marker : public rt::Sprite {
public:
    // Null, with the reason in *error, when the options lack a map or a position.
    static std::shared_ptr<Marker> create(const MarkerOptions& options, const std::string& name,
                                          std::string* error = nullptr);
    Marker(MarkerOptions options, const std::string& name);

    void setPosition(const LatLng& point);
    void setVisible(bool visible);
    const MarkerOptions& options() const { return options_; }

private:
    MarkerOptions options_;
};
