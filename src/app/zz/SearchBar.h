#pragma once
// The search toolbar over the map. For now it shows the toolbar clip, its
// placeholder text and the follow-me button; the street autocompletion and
// its result list come with the search.
#include <string>

#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"

class SearchBar : public rt::Sprite {
public:
    static inline const std::string default_srcTxt = "Ricerca Strada";
    static constexpr int resultsItemsBlockLength = 20;

    SearchBar();

    rt::MovieClipPtr searchToolbar;  // the clip "toolbar_mc"
    rt::MovieClipPtr followme_btn;

    void resetLabelAndList();
    void setSearchfromMapInteraction(const std::string& label);
    // The field's text.
    std::string label() const;

private:
    void build();
    void showLabel(const std::string& text);
    bool built_ = false;
    std::string label_;
};
