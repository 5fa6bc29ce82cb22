// The requests the app and its map page send the services, byte for byte:
// the address of each Fusion query and the form of each fleet query. The
// edge keeps a reply under the bytes it was asked with, so whatever asks on
// the app's behalf (the edge's warm-up, the storm benchmark) must send the
// same bytes, or it fills keys no citizen ever asks for. The host shares no
// code with the app; tests hold these to what the app sends.
#pragma once

#include <string>

namespace apprequests {

struct Names {
    std::string table = "1tormelloRoadNetworkLocalTable00000000001";
    std::string key = "tormello-local-key";
};

// The app's own Fusion queries (the street list, a track, a street's tracks):
// the statement encoded as the app's encodeURI does, key likewise.
std::string appFusionTarget(const std::string& sql, const Names& names = {});
// The map page's (the road network): encodeURIComponent, as the page does,
// then as the browser sends it.
std::string pageFusionTarget(const std::string& sql, const Names& names = {});

// A value inside a quoted Fusion string, escaped as the app escapes it.
std::string quotedValue(const std::string& text);

std::string networkSql(const Names& names = {});
std::string streetListSql(const Names& names = {});
std::string trackSql(const std::string& street, const std::string& type,
                     const std::string& trunk, const Names& names = {});
std::string streetTracksSql(const std::string& street, const std::string& type,
                            const Names& names = {});
// The track of a zone's snowplow, as the app asks it when the fleet proxy
// reports the snowplow on (street, type, trunk): the app reads street and
// type back from the reply's address "street, type", cut at its commas and
// the type's blanks dropped ("Strada Vicinale" is asked as "StradaVicinale").
std::string reportedTrackSql(const std::string& street, const std::string& type,
                             const std::string& trunk, const Names& names = {});
// A searched street's tracks, to pan the map to them: matched by LIKE on
// the name, its wildcards escaped.
std::string streetPanSql(const std::string& street, const Names& names = {});

// The fleet proxy's POST forms (application/x-www-form-urlencoded).
std::string passageForm(const std::string& street, const std::string& type);
std::string positionForm(const std::string& zone);

constexpr const char* CONFIG_PATH = "/app-services/config_112.xml";
// The app asks the status by POST with an empty body, not by GET: the edge
// keeps the two apart.
constexpr const char* STATUS_PATH = "/proxy/lastreport.php";
constexpr const char* PROXY_PATH = "/proxy/search.php";

}  // namespace apprequests
