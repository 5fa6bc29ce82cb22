#pragma once
// The packaged street-name list of the app (data/streetnames.dat): the pairs
// (type, name) in the order the road table's street query gives them. The
// encoding is described in host/STREETNAMES.md.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

using StreetNameList = std::vector<std::pair<std::string, std::string>>;  // (type, name)

std::string encodeStreetNames(const StreetNameList& list);
// Nothing for a text that is not such a list (wrong header, count or escapes).
std::optional<StreetNameList> decodeStreetNames(const std::string& bytes);

}  // namespace host
