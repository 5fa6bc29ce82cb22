#pragma once
// A point on the map, written as the page's JavaScript expression.
#include <string>

class LatLng {
  public:
    LatLng(double latitude, double longitude, bool noWrap = false)
        : lat_(latitude), lng_(longitude), noWrap_(noWrap) {}
    double lat() const { return lat_; }
    double lng() const { return lng_; }
    bool noWrap() const { return noWrap_; }
    // new google.maps.LatLng(44.7, 10.6, false)
    std::string toString() const;
    // A number in its shortest decimal form, as the statements want it.
    static std::string number(double value);

  private:
    double lat_, lng_;
    bool noWrap_;
};
