#pragma once
// The street list made ready for the search: every street's label ("type
// name"), lower-cased, one after the other in a single buffer, so that one
// keystroke is one pass of a substring search over contiguous memory.
//
// A street matches a text, both lower-cased, when its name contains the
// text, or its label does, or the text is "type rest" (a blank that is not
// the first character) with the street's type before the blank and the
// rest, blank included, inside the name. The name lies inside the label, so
// the first two come down to one search of the label.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zz/items/StreetData.h"

class StreetIndex {
  public:
    void build(const std::vector<StreetData>& streets);
    // Whether the index was built from this very list (same storage and size).
    bool builtFrom(const std::vector<StreetData>& streets) const;
    // The positions of the matching streets, in list order.
    std::vector<int> matches(std::string_view text) const;
    std::size_t size() const { return streets_.size(); }
    // The street at a position, from the index's own copy of the list.
    const StreetData& street(int i) const { return streets_.at(i); }

    // Lower case for ASCII and the Latin-1 letters, byte length unchanged.
    static std::string lower(std::string_view text);

  private:
    std::string_view labelOf(int i) const;
    std::string_view nameOf(int i) const;
    std::vector<int> slowMatches(const std::string& text) const;
    // The labels holding the text (which holds no line break), in order.
    std::vector<int> labelHits(const std::string& text) const;
    // The label holding the byte at offset, looking from label `from` on.
    int labelAt(std::uint32_t offset, int from) const;

    std::vector<StreetData> streets_;
    std::string buffer_;                 // "type name\n" for every street
    std::vector<std::uint32_t> starts_;  // where each label begins; one past the end last
    std::vector<std::uint32_t> typeLength_;
    std::unordered_map<std::string, std::vector<int>> byType_;
    bool separatorInside_ = false;  // a type or name holds a line break
    const StreetData* builtData_ = nullptr;
    std::size_t builtSize_ = 0;
};
