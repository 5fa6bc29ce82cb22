#pragma once
// The first-run legend over the map: one coloured button for each section
// of the navigation bar, each leading to its section. Showing it records
// that the legend has been seen, so it comes once after each registration
// wizard.
#include <string>
#include <vector>

#include "runtime/display/MovieClip.h"

class LegendaMenu : public rt::MovieClip {
  public:
    struct Entry {
        std::string text, bgFrame, iconFrame;
        std::string section;  // empty: only the map is shown
    };

    // The drawn parts of the library clip "legenda_menu" become its own.
    LegendaMenu();
    const std::vector<Entry>& entries() const { return entries_; }
    void choose(size_t index);

  private:
    void layout();
    std::vector<Entry> entries_;
    rt::ListenerId addedListener_ = 0;
};
