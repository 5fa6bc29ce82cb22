// What a new edge is asked before it takes traffic: once, every reply the
// app and its map page can ask for, in their exact bytes, so that each is
// kept under the key a citizen's request will look for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AppRequests.h"

namespace edgewarm {

// One row of the road table, as far as the app's requests name it.
struct StreetRow {
    std::string street, type, zone, trunk;
};

struct Request {
    std::string method;  // GET or POST
    std::string target;  // path and query, as sent
    std::string body;    // a POST's body
    std::string contentType;
};

// The Fusion query that gives the rows the warm-up needs.
std::string streetRowsTarget(const apprequests::Names& names = {});
// The rows of its reply; nothing when the reply is not a Fusion JSON reply.
// Rows of another shape are left out. Cells are read as the app reads
// them: text as it is, a number as written.
std::optional<std::vector<StreetRow>> parseStreetRows(const std::string& body);

// Each distinct request once: the road network (as the page and as the app
// ask it), the street list, each track as a reported snowplow's, each
// street's tracks and search pan; then the configuration, each street's
// passage, each zone's snowplow position and the status, the replies kept
// for seconds only, last.
std::vector<Request> warmUpRequests(const std::vector<StreetRow>& rows,
                                    const apprequests::Names& names = {});

}  // namespace edgewarm
