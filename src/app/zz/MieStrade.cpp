#include "zz/MieStrade.h"

#include "Tormello.h"
#include "gmaps/Map.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Date.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/SearchBar.h"
#include "zz/fresh/FreshStore.h"
#include "zz/mystreets/MyStreetTexts.h"

namespace {

// Rows 12 units apart, the first 24 under the header.
constexpr double ROW_TOP = 24;
constexpr double ROW_GAP = 12;

// The newest passage known for a saved street: the one the checks saw, or
// that of the stored reply of an earlier ask, whichever is later.
std::string lastKnownPassage(FreshStore& store, const SavedStreet& street) {
    std::string newest = street.lastSeen;
    if (auto stored = store.reply(FreshStore::PASSAGE, KalvetWs::passageKey(street.street, street.streetType))) {
        pugi::xml_document doc;
        if (doc.load_buffer(stored->body.data(), stored->body.size()) && doc.document_element()) {
            std::string fromReply = MyStreetTexts::newestServiceEnd(doc);
            if (MyStreetTexts::isNewer(fromReply, newest)) newest = fromReply;
        }
    }
    return newest;
}

}  // namespace

MieStrade::MieStrade() { name = "MieStrade"; }

void MieStrade::customInit() {
    setHeader("Le mie strade", 84, "info", "info", true, false);
    placeIos7Gap("settings");
    if (auto back = ClipUtils::clipAt(header(), "btn_back")) {
        back->mouseChildren = false;
        back->addEventListener(rt::EventType::CLICK, [this](rt::Event&) { onBack(); });
    }
    content_ = std::make_shared<rt::Sprite>();
    content_->name = "content";
    fill();
    makeList(content_);
}

void MieStrade::refresh() {
    if (!content_) return;
    fill();
    if (list) list->recomputeHeight();
}

void MieStrade::fill() {
    while (content_->numChildren() > 0) content_->removeChildAt(0);
    rows_.clear();
    Tormello* root = Globals::myRoot;
    if (root && root->fresh) {
        const rt::Date now = rt::Date::now();
        for (const SavedStreet& s : root->fresh->savedStreets()) {
            const std::string last = lastKnownPassage(*root->fresh, s);
            rows_.push_back({s, MyStreetTexts::lastPassageLine(last), MyStreetTexts::ageLine(last, now)});
        }
    }
    if (rows_.empty()) {
        auto empty = ClipUtils::libraryClip("mie_strade_empty");
        centre(empty);
        empty->y = ROW_TOP * Globals::scaleFactor;
        content_->addChild(empty);
        return;
    }
    double y = ROW_TOP * Globals::scaleFactor;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        auto clip = ClipUtils::libraryClip("mie_strade_row");
        clip->name = "row_" + std::to_string(i);
        ClipUtils::setText(clip, "name_txt", row.street.label());
        ClipUtils::setText(clip, "passage_txt", row.passage);
        ClipUtils::setText(clip, "age_txt", row.age);
        centre(clip);
        clip->y = y;
        y += clip->height() + ROW_GAP * Globals::scaleFactor;
        const SavedStreet street = row.street;
        clip->addEventListener(rt::EventType::CLICK, [this, street](rt::Event&) { onRow(street); });
        content_->addChild(clip);
    }
    // A little room under the last row.
    auto spacer = ClipUtils::libraryClip("fake_mc");
    spacer->setScale(Globals::scaleFactor);
    spacer->y = y;
    content_->addChild(spacer);
}

void MieStrade::onBack() {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    if (backToMap) root->goSection(nullptr, "mappa", nullptr, "", false);
    else root->doSlidingTween(std::static_pointer_cast<PageGen>(self()), false);
}

void MieStrade::onRow(const SavedStreet& street) {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    root->goSection(nullptr, "mappa", nullptr, "", false);
    if (root->gmap) {
        root->gmap->showStreetByName(street.street);
        root->gmap->mapPanToStreetName(street.street);
    }
    if (root->toolbar) root->toolbar->setSearchfromMapInteraction(street.label());
}
