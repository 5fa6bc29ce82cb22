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

// Each distinct request once: the configuration, the status, the road
// network (as the page and as the app ask it), the street list, then for
// each street its passage, its tracks and its search pan, for each zone
// its snowplow's position, and each track as a reported snowplow's.
std::vector<Request> warmUpRequests(const std::vector<StreetRow>& rows,
                                    const apprequests::Names& names = {});

}  // namespace edgewarm
