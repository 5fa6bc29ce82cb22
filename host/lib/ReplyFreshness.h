#pragma once
// How long each of the host's replies may be kept by a client or a cache in
// front, by what its data is: the road table never changes while the host
// runs, the configuration seldom, the service and its passages within
// minutes, a snowplow's position within seconds; accounts and ratings are
// never kept.

#include "HttpRequest.h"
#include "HttpResponse.h"

namespace host {

// Max-ages, in seconds, of the replies that may be kept.
struct MaxAge {
    static constexpr int ROADS = 86400;          // road network and street list
    static constexpr int CONFIGURATION = 300;
    static constexpr int STATUS = 30;            // the service's last report
    static constexpr int PASSAGES = 30;          // a street's last passages
    static constexpr int POSITIONS = 5;          // a zone's snowplow
    static constexpr int WEATHER = 600;
    static constexpr int FILES = 3600;           // the map page's scripts and icons
};

// Sets Cache-Control on a reply a route gave, unless the route set one.
void setFreshness(const HttpRequest& req, HttpResponse& res);

}  // namespace host
