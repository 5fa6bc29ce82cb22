#pragma once
// One street of the search's autocompletion list. The packaged list
// ("data/streetnames.dat") is a serialised vector of these, read back under
// the alias "StreetData".
#include <string>

struct StreetData {
    std::string type;  // the word before the name: "Via", "Piazza", ...
    std::string name;

    std::string label() const { return type + " " + name; }
    bool operator==(const StreetData&) const = default;
};
