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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zz/items/StreetData.h"

class StreetIndex {
  public:
    class Matches;

    void build(const std::vector<StreetData>& streets);
    // Builds from a list shared with whoever made it, without a copy.
    void build(std::shared_ptr<const std::vector<StreetData>> streets);
    // Whether the index was built from this very list (same storage and size).
    bool builtFrom(const std::vector<StreetData>& streets) const;
    // The positions of the matching streets, in list order.
    std::vector<int> matches(std::string_view text) const;
    // The same, found only as far as they are asked for: the first page of
    // a broad text costs a few labels, not the whole list. The index must
    // outlive what it returns.
    Matches search(std::string_view text) const;
    std::size_t size() const { return streets_ ? streets_->size() : 0; }
    // The street at a position, from the index's own copy of the list.
    const StreetData& street(int i) const { return streets_->at(i); }

    // Lower case for ASCII and the Latin-1 letters, byte length unchanged.
    static std::string lower(std::string_view text);

  private:
    std::string_view labelOf(int i) const;
    std::string_view nameOf(int i) const;
    std::vector<int> slowMatches(const std::string& text) const;
    // Where the text (which holds no line break) first sits at or after
    // `from` in the buffer, or npos.
    std::size_t find(std::string_view text, std::size_t from) const;
    // The next label holding the text, looking from offset `pos` on; -1 at
    // the end. `pos` moves past that label, `hint` is where labelAt starts.
    int nextLabelHit(std::string_view text, std::size_t& pos, int& hint) const;
    // The next label of type `type` whose name holds `rest`, likewise.
    int nextRestHit(std::string_view type, std::string_view rest, std::size_t& pos,
                    int& hint) const;
    // The label holding the byte at offset, looking from label `from` on.
    int labelAt(std::uint32_t offset, int from) const;

    std::shared_ptr<const std::vector<StreetData>> streets_;
    std::string buffer_;                 // "type name\n" for every street
    std::vector<std::uint32_t> starts_;  // where each label begins; one past the end last
    std::vector<std::uint32_t> typeLength_;
    std::unordered_set<std::string> types_;  // every type, lower-cased
    std::unordered_map<std::string, std::vector<int>> byType_;  // for the slow path only
    bool separatorInside_ = false;  // a type or name holds a line break
    const StreetData* builtData_ = nullptr;
    std::size_t builtSize_ = 0;
};

// What StreetIndex::search found so far, and how to find the rest. Asking
// for the n-th match, or whether there are more than n, searches only that
// far. Copies share nothing but the index.
class StreetIndex::Matches {
  public:
    Matches() = default;
    bool empty() const { return !moreThan(0); }
    // Whether more than n streets match.
    bool moreThan(std::size_t n) const;
    // The list position of match n (0-based); it must exist.
    int at(std::size_t n) const;
    // How many of the first n matches exist: n, or fewer at the end.
    std::size_t upTo(std::size_t n) const;
    // Every match counted (searches to the end).
    std::size_t count() const { return upTo(static_cast<std::size_t>(-1)); }
    std::vector<int> all() const;

  private:
    friend class StreetIndex;
    // Finds matches until there are n or none are left.
    void extend(std::size_t n) const;
    int nextLabel() const;
    int nextRest() const;

    const StreetIndex* index_ = nullptr;
    std::string text_;
    std::string type_, rest_;  // "type rest": rest_ begins with the blank
    bool everything_ = false;  // an empty text: every street, in order
    mutable std::vector<int> found_;
    mutable bool done_ = true;
    // The two searches, merged in list order: each one's next hit not yet
    // taken (-2: not looked for; -1: none left), where it goes on, its hint.
    mutable int labelNext_ = -2, restNext_ = -1;
    mutable std::size_t labelPos_ = 0, restPos_ = 0;
    mutable int labelHint_ = 0, restHint_ = 0;
};
