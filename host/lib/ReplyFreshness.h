#pragma once
// How long each of the host's replies may be kept by a client or a cache in
// front, by what its data is: the road table never changes while the host
// runs, the configuration seldom, the service and its passages within
// minutes, a snowplow's position within seconds; accounts and ratings are
// never kept.

#include <cstdint>
#include <string_view>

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

// Replies kept this long or less expire on a grid of their own (below).
constexpr int SPREAD_UP_TO = MaxAge::CONFIGURATION;

// Sets Cache-Control on a reply a route gave, unless the route set one.
// `nowSeconds` is the wall clock, seconds since 1970, which every replica
// and cache shares.
void setFreshness(const HttpRequest& req, HttpResponse& res, std::int64_t nowSeconds);

// The max-age, 1 to `maxAge`, of the reply known as `key` given at `now`:
// the time left to its next expiry, which falls every `maxAge` seconds at an
// offset drawn from the key. Replies a cache fetched in the same second (a
// storm's first asks) thus expire spread over the whole max-age rather than
// all together, and each is still fetched at most once a max-age.
int spreadMaxAge(std::string_view key, int maxAge, std::int64_t now);

}  // namespace host
