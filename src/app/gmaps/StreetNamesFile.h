#pragma once
// The packaged street-name list, "data/streetnames.dat": a header line
// "TORMELLO-STREETNAMES 1", the number of entries, then one line per entry,
// the type and the name separated by a tab. Inside a field \\, \t, \n and \r
// stand for a backslash, a tab, a line feed and a carriage return. Every line
// ends in a line feed.
#include <optional>
#include <string>
#include <vector>

#include "zz/items/StreetData.h"

class StreetNamesFile {
  public:
    // The list, or nothing when the bytes are not such a file (wrong header,
    // a count that does not match, a line without exactly one tab, an unknown
    // escape, a torn last line).
    static std::optional<std::vector<StreetData>> decode(const std::string& bytes);
};
