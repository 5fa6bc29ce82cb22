#include "zz/SearchBar.h"

#include <algorithm>
#include <utility>

#include "Tormello.h"
#include "gmaps/Map.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/services/Runtime.h"
#include "runtime/text/Utf8.h"
#include "zz/Globals.h"
#include "zz/StreetIndexCache.h"

namespace {

// Gives a clip in every case: a name the library lacks yields an empty one, so callers can scale
// and add the result without a null test. An empty clip has no children, which is why the child
// lookups below are tested.
rt::MovieClipPtr libraryClip(const std::string& name) {
    auto& library = rt::ClipLibrary::instance();
    rt::MovieClipPtr clip = library.has(name) ? library.create(name) : nullptr;
    if (!clip) clip = std::make_shared<rt::MovieClip>();
    clip->name = name;
    return clip;
}

// A borrowed pointer, null while there is no root or the root has no map. Callers ask for it at
// each use rather than keeping it.
Map* theMap() {
    return Globals::myRoot ? Globals::myRoot->gmap.get() : nullptr;
}

double fullScreenWidth() {
    rt::Stage* st = rt::Runtime::services().stage;
    return st ? st->fullScreenWidth() : Globals::containerW;
}

}  // namespace

SearchBar::SearchBar() {
    name = "toolbar";
}

SearchBar::~SearchBar() = default;

// Leaving the stage passes a null after and builds nothing.
void SearchBar::stageChanged(rt::Stage* before, rt::Stage* after) {
    rt::Sprite::stageChanged(before, after);
    if (after) build();
}

void SearchBar::build() {
    // The bar may reach a stage more than once; a second build would add another toolbar and wire
    // new listeners.
    if (built_) return;
    built_ = true;
    // 1. As wide as the screen; the rows take the same scale.
    searchToolbar = libraryClip("toolbar_mc");
    searchToolbar->name = "searchToolbar";
    addChild(searchToolbar);
    const double ownW = searchToolbar->width();
    // A toolbar 640 wide on a screen of 1280 gives a scale of 2. A clip without width leaves the
    // scale at 1 and avoids a division by zero.
    if (ownW > 0) rowScale_ = fullScreenWidth() / ownW;
    searchToolbar->setScale(rowScale_);
    // Measured on a spare row before any scaling; rowStep() applies the scale later.
    rowHeight_ = libraryClip("listElem")->height();

    // 2.
    field_ = searchToolbar->child<rt::TextField>("label_txt");
    showLabel(default_srcTxt);
    if (field_) {
        field_->addEventListener(rt::EventType::CHANGE, [this](rt::Event&) { onTextChange(); });
        field_->addEventListener(rt::EventType::FOCUS_IN, [this](rt::Event&) { onFocusIn(); });
        field_->addEventListener(rt::EventType::FOCUS_OUT, [this](rt::Event&) { onFocusOut(); });
    }

    // 3.
    followme_btn = searchToolbar->child<rt::MovieClip>("followme_btn");
    if (followme_btn) {
        followme_btn->gotoAndStop(2);
        followme_btn->addEventListener(rt::EventType::CLICK, [](rt::Event& e) {
            if (Globals::myRoot) Globals::myRoot->toggleFollowMe(&e);
        });
    }
    setCrossVisible(false);
    if (auto cross = searchToolbar->getChildByName("btn_cross"))
        cross->addEventListener(rt::EventType::CLICK, [this](rt::Event&) { clearSearch(); });

    // 4. Under the iOS 7 status bar the bar moves down and a strip fills the gap.
    auto spacer = searchToolbar->child<rt::MovieClip>("spacer_header");
    if (Globals::userOS == "ios" && Globals::userOSversion == "7") {
        Globals::ios7Ygap = 40;
        searchToolbar->y = Globals::ios7Ygap;
        if (spacer) {
            // The strip is a child of the scaled toolbar, so the gap is divided by the scale: at
            // scale 2 it sits at -20, which shows as 40 above the bar.
            spacer->y = -Globals::ios7Ygap / rowScale_;
            if (spacer->hasLabel("map")) spacer->gotoAndStop("map");
            spacer->visible = true;
        }
    } else if (spacer) {
        spacer->visible = false;
    }
}

void SearchBar::showLabel(const std::string& text) {
    if (field_) field_->setText(text);
}

std::string SearchBar::label() const {
    return field_ ? field_->text() : std::string();
}

void SearchBar::setCrossVisible(bool shown) {
    if (!searchToolbar) return;
    if (auto cross = searchToolbar->getChildByName("btn_cross")) cross->visible = shown;
}

// The map's picture is put away only if a list exists, even one merely hidden by a text that
// became too short.
void SearchBar::resetLabelAndList() {
    showLabel(default_srcTxt);
    setCrossVisible(false);
    if (autocompList) {
        autocompList->visible = false;
        if (Map* map = theMap()) map->hideMapBitmap();
        closeLists();
    }
    if (searchBg) searchBg->visible = false;
}

void SearchBar::setSearchfromMapInteraction(const std::string& text) {
    showLabel(text);
    setCrossVisible(true);
}

// ---------------------------------------------------------------------------
// The field

void SearchBar::onFocusIn() {
    // The placeholder is ordinary text in the field, so it has to be emptied before typing can
    // start. A street left from an earlier search stays for editing.
    if (field_ && StreetIndex::lower(field_->text()) == StreetIndex::lower(default_srcTxt))
        field_->setText("");
}

// An emptied field is treated like a tap on the clear control, map included; other text is left as
// it is.
void SearchBar::onFocusOut() {
    if (Globals::myRoot) Globals::myRoot->closePopup();
    if (field_ && field_->text().empty()) clearSearch();
}

void SearchBar::onTextChange() {
    // 1.
    if (Map* map = theMap()) map->showMapBitmap();
    // 3. One character: no list.
    if (rt::utf8::codePointCount(label()) < 2) {
        // Characters are counted as code points, so an accented letter of two bytes is still one.
        // The list is only hidden here; the background and the magnifier keep their state until
        // the text grows or the lists are closed.
        if (autocompList) autocompList->visible = false;
        return;
    }
    // 2.
    closeLists();
    // The order matters: closeLists() has just hidden the background and removed the old magnifier
    // listener, and fillList() needs the container that openList() creates.
    showBackground();
    openList();
    fillList();
    if (auto lente = searchToolbar->child<rt::MovieClip>("lente")) {
        lente->gotoAndStop(2);
        // The id is kept for closeLists(); without it each keystroke would leave one more listener
        // on the magnifier.
        backListener_ =
            lente->addEventListener(rt::EventType::CLICK, [this](rt::Event&) { goBack(); });
    }
}

// ---------------------------------------------------------------------------
// The result list

double SearchBar::barBottom() const {
    return searchToolbar->getBounds(this).bottom();
}

// Size and position are set at the first use only. Index 0 puts the background beneath the toolbar
// and the list.
void SearchBar::showBackground() {
    if (!searchBg) {
        searchBg = libraryClip("Global_bg");
        searchBg->setWidth(fullScreenWidth());
        searchBg->setHeight(Globals::containerH);
        Map* map = theMap();
        searchBg->y = Globals::userOS == "ios" || !map ? barBottom() : map->viewport().y;
        addChildAt(searchBg, 0);
    }
    searchBg->visible = true;
}

void SearchBar::openList() {
    const double top = barBottom();
    autocompList = std::make_shared<rt::TouchList>(fullScreenWidth(), Globals::containerH - top);
    autocompList->name = "autocompList";
    autocompList->y = top - 2;
    autoCompContainer = std::make_shared<rt::Sprite>();
    autoCompContainer->name = "autoCompContainer";
    // Inserting at the toolbar's own index puts the list just beneath it, so the toolbar covers
    // the two pixels by which they overlap.
    addChildAt(autocompList, getChildIndex(searchToolbar.get()));
}

rt::MovieClipPtr SearchBar::makeRow(const std::string& type, const std::string& streetName) const {
    auto row = libraryClip("listElem");
    row->setScale(rowScale_);
    // The labels take no clicks of their own; a tap anywhere on them counts for the row.
    row->mouseChildren = false;
    if (auto t = row->child<rt::TextField>("label_txt")) t->setText(type);
    if (auto t = row->child<rt::TextField>("label2_txt")) t->setText(streetName);
    if (auto arrow = row->getChildByName("lista_btn")) arrow->visible = false;
    return row;
}

double SearchBar::rowStep() const {
    // Neighbouring rows overlap by one pixel.
    return rowHeight_ * rowScale_ - 1;
}

// Adds rows for positions from up to, but not including, to; to must not exceed the number of
// matches, since result() throws beyond it. Each y follows from the position in the whole result,
// so a later block continues where the last ended. The listener holds its own copy of the street
// and doesn't depend on the array, which the next keystroke refills.
void SearchBar::addStreetRows(int from, int to) {
    for (int i = from; i < to; ++i) {
        const StreetData& street = result(i);
        auto row = makeRow(street.type, street.name);
        row->name = "row_" + std::to_string(i);
        row->y = i * rowStep();
        row->addEventListener(rt::EventType::CLICK,
                              [this, street](rt::Event&) { chooseStreet(street); });
        autoCompContainer->addChild(row);
    }
}

void SearchBar::placeTailRows() {
    int next = currentResultLimit;
    if (currentResultArray.moreThan(currentResultLimit)) {
        if (!loadMoreRow_) {
            loadMoreRow_ = makeRow("", txt_loadMore);
            loadMoreRow_->name = "loadMore";
            loadMoreRow_->addEventListener(rt::EventType::CLICK,
                                           [this](rt::Event&) { loadMoreResults(); });
        }
        loadMoreRow_->y = next * rowStep();
        autoCompContainer->addChild(loadMoreRow_);
        ++next;
    }
    // Room below the last row, so that it can be scrolled clear of the bars.
    if (!spacerRow_) {
        spacerRow_ = libraryClip("listElem");
        spacerRow_->name = "spacer";
        spacerRow_->visible = false;
        spacerRow_->mouseEnabled = false;
        spacerRow_->mouseChildren = false;
    }
    spacerRow_->y = next * rowStep();
    autoCompContainer->addChild(spacerRow_);
}

void SearchBar::fillList() {
    currentResultArray = {};
    autoCompContainer->removeChildren();
    currentResultLimit = resultsItemsBlockLength;
    // 1. No street list yet: the list stays empty.
    std::shared_ptr<const StreetIndex> index = StreetIndexCache::current();
    if (index != index_) StreetIndexCache::release(std::exchange(index_, std::move(index)));
    // 2.
    if (index_) currentResultArray = index_->search(label());
    // 3.
    addStreetRows(0, static_cast<int>(currentResultArray.upTo(currentResultLimit)));
    // 4, 5.
    placeTailRows();
    autocompList->setContent(autoCompContainer);
}

void SearchBar::loadMoreResults() {
    if (!autocompList) return;
    // 1.
    if (loadMoreRow_) autoCompContainer->removeChild(loadMoreRow_.get());
    // 2.
    const int newLimit =
        static_cast<int>(currentResultArray.upTo(currentResultLimit + resultsItemsBlockLength));
    // 3.
    addStreetRows(currentResultLimit, newLimit);
    currentResultLimit = newLimit;
    // 4, 5.
    autoCompContainer->removeChild(spacerRow_.get());
    placeTailRows();
    autocompList->recomputeHeight();
}

// Can be called with nothing open: each part is tested, and an id of 0 means no listener is
// attached.
void SearchBar::closeLists() {
    if (autocompList) {
        autocompList->removeListItems();
        if (auto* p = autocompList->parent()) p->removeChild(autocompList.get());
        autocompList.reset();
    }
    if (searchBg) searchBg->visible = false;
    if (auto lente = searchToolbar ? searchToolbar->child<rt::MovieClip>("lente") : nullptr) {
        lente->gotoAndStop(1);
        if (backListener_) lente->removeEventListener(backListener_);
    }
    backListener_ = 0;
}

// ---------------------------------------------------------------------------
// Choosing, clearing, going back

void SearchBar::chooseStreet(const StreetData& street) {
    // A street without a name changes nothing, and the list stays open.
    if (street.name.empty()) return;
    // 1, 2.
    closeLists();
    Map* map = theMap();
    if (map) map->hideMapBitmap();
    // 3. The map knows streets by name only.
    if (map) {
        map->showStreetByName(street.name);
        map->mapPanToStreetName(street.name);
    }
    // 4.
    setCrossVisible(true);
    showLabel(street.label());
}

// Resets the map as well as the bar, which goBack() doesn't do.
void SearchBar::clearSearch() {
    showLabel(default_srcTxt);
    if (Map* map = theMap()) {
        map->hideMapBitmap();
        map->setZoom(14);
        map->clearMap();
        map->showFusionOverlay();
    }
    setCrossVisible(false);
    closeLists();
}

// The map keeps its zoom and whatever it had highlighted; only the still picture goes.
void SearchBar::goBack() {
    closeLists();
    showLabel(default_srcTxt);
    if (Map* map = theMap()) map->hideMapBitmap();
}
