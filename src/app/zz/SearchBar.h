#pragma once
// The search toolbar over the map: the street field with its placeholder,
// the magnifier that turns into a way back while results are listed, the
// clear control and the follow-me button.
//
// Typing two characters or more filters Globals::streetNamesList and lists
// the matches twenty at a time in a kinetic list laid over the map, which
// meanwhile shows its still picture. Choosing a match highlights the street
// on the map and fits the map to it. Everything runs on the event thread;
// the bar builds itself when it first reaches the stage.
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventDispatcher.h"
#include "runtime/ui/TouchList.h"
#include "zz/StreetIndex.h"
#include "zz/items/StreetData.h"

class SearchBar : public rt::Sprite {
  public:
    static inline const std::string default_srcTxt = "Ricerca Strada";
    static inline const std::string txt_loadMore = "Carica altri risultati";
    static constexpr int resultsItemsBlockLength = 20;

    SearchBar();
    ~SearchBar() override;

    rt::MovieClipPtr searchToolbar;  // the clip "toolbar_mc"
    rt::MovieClipPtr followme_btn;

    // The matches of the current text, in list order, as positions in the
    // list that was searched, found only as far as rows are shown; result()
    // gives the street.
    StreetIndex::Matches currentResultArray;
    int currentResultLimit = 0;
    rt::TouchListPtr autocompList;  // the open result list, or null
    rt::SpritePtr autoCompContainer;
    rt::MovieClipPtr searchBg;  // "Global_bg", made once

    // The placeholder back, the clear control hidden, the lists closed.
    void resetLabelAndList();
    // A street tapped on the map: its label in the field, the clear control shown.
    void setSearchfromMapInteraction(const std::string& label);
    // The field's text.
    std::string label() const;
    rt::TextFieldPtr field() const { return field_; }
    const StreetData& result(int n) const { return index_->street(currentResultArray.at(n)); }

    // The bar's operations, as its controls run them.
    void clearSearch();
    void goBack();
    void loadMoreResults();
    void chooseStreet(const StreetData& street);

  protected:
    void stageChanged(rt::Stage* before, rt::Stage* after) override;

  private:
    void build();
    void showLabel(const std::string& text);
    void setCrossVisible(bool shown);
    void onFocusIn();
    void onFocusOut();
    void onTextChange();
    void showBackground();
    void openList();
    void fillList();
    void closeLists();
    void addStreetRows(int from, int to);
    rt::MovieClipPtr makeRow(const std::string& type, const std::string& name) const;
    void placeTailRows();
    double barBottom() const;
    double rowStep() const;

    bool built_ = false;
    double rowScale_ = 1;
    double rowHeight_ = 0;  // a row's own height, unscaled
    rt::TextFieldPtr field_;
    rt::MovieClipPtr loadMoreRow_;
    rt::MovieClipPtr spacerRow_;
    rt::ListenerId backListener_ = 0;
    std::shared_ptr<const StreetIndex> index_;  // the one currentResultArray searches
};
