// Saved streets: the star on a street's card, the list "Le mie strade", and
// the check that asks each saved street's last passage again while the app
// runs, telling of a new one with a banner and a desktop notification.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "StreetCardLayout.h"
#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Notifier.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "runtime/tween/Tween.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/MieStrade.h"
#include "zz/SearchBar.h"
#include "zz/fresh/FreshState.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/FreshTexts.h"
#include "zz/fresh/PassRounds.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"
#include "zz/mystreets/MyStreetTexts.h"

namespace {

// In the card's box, the 640-wide artwork's pixels: the star sits in the
// room the title leaves at its right.
constexpr double STAR_RIGHT = 40;
constexpr double STAR_TOP = 34;

std::string frequencyText(double frequency) {
    if (!std::isfinite(frequency)) return "";
    std::ostringstream out;
    out << frequency;
    return out.str();
}

// The newest passage the app knows for a street it is about to save: the
// card's reply, or the stored one of an earlier ask.
std::string knownPassage(const FusionClickedObj& road, FreshStore& store) {
    if (road.ultimoPassaggioRow && road.ultimoPassaggioRow->document_element())
        return MyStreetTexts::newestServiceEnd(*road.ultimoPassaggioRow);
    if (auto stored = store.reply(FreshStore::PASSAGE, KalvetWs::passageKey(road.street, road.street_type))) {
        pugi::xml_document doc;
        if (doc.load_buffer(stored->body.data(), stored->body.size()) && doc.document_element())
            return MyStreetTexts::newestServiceEnd(doc);
    }
    return "";
}

bool backOffStatus(int status) { return status == 0 || status == 429 || status >= 500; }

}  // namespace

void Tormello::addCardStar() {
    if (!fusionPopup || !currentFusionClicked || !fresh) return;
    auto box = fusionPopup->child<rt::DisplayObjectContainer>("cont_mc");
    if (!box) return;
    auto star = ClipUtils::libraryClip("star_btn");
    star->name = "star_btn";
    auto bg = box->getChildByName("bg");
    star->x = (bg ? bg->width() : 560) - STAR_RIGHT - star->width();
    star->y = STAR_TOP;
    box->addChild(star);
    ClipUtils::showFrame(star, fresh->isSaved(currentFusionClicked->street, currentFusionClicked->street_type)
                                   ? "on"
                                   : "off");
    star->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { toggleSavedStreet(&e); });
}

void Tormello::toggleSavedStreet(rt::Event*) {
    if (!currentFusionClicked || !fresh) return;
    const auto& road = *currentFusionClicked;
    const bool saved = fresh->isSaved(road.street, road.street_type);
    if (saved) {
        fresh->removeStreet(road.street, road.street_type);
    } else {
        // What is known now is no news: only a later passage alerts.
        fresh->saveStreet({road.street, road.street_type, road.zone_code, frequencyText(road.frequency),
                           knownPassage(road, *fresh)},
                          rt::Date::now());
    }
    if (fusionPopup)
        if (auto star = ClipUtils::clipAt(fusionPopup, "cont_mc/star_btn")) ClipUtils::showFrame(star, saved ? "off" : "on");
}

void Tormello::addMyStreetsButton() {
    // Drawn in the toolbar, between the search field and follow-me.
    auto button = toolbar && toolbar->searchToolbar ? toolbar->searchToolbar->child<rt::MovieClip>("mystreets_btn")
                                                    : nullptr;
    if (!button || button->hasEventListener(rt::EventType::CLICK)) return;
    button->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { openMyStreets(&e); });
}

void Tormello::openMyStreets(rt::Event*) {
    goSection(nullptr, "mie_strade", nullptr, "", false);
    if (screenMieStrade) screenMieStrade->backToMap = true;
}

void Tormello::startMyStreetsWatch() {
    myStreetsSchedule = std::make_shared<RefreshSchedule>(Globals::myStreetsRefreshMinutes * 60000, [this] {
        freshState->round = fresh ? fresh->savedStreets() : std::vector<SavedStreet>{};
        if (freshState->round.size() > static_cast<std::size_t>(std::max(0, Globals::myStreetsMaxWatched)))
            freshState->round.resize(static_cast<std::size_t>(std::max(0, Globals::myStreetsMaxWatched)));
        freshState->roundIndex = 0;
        freshState->roundFailed = false;
        watchNextSavedStreet();
    });
    myStreetsSchedule->start(Globals::myStreetsRefreshMinutes * 60000);
}

void Tormello::watchNextSavedStreet() {
    if (!freshState || !myStreetsSchedule) return;
    if (freshState->roundFailed || freshState->roundIndex >= freshState->round.size()) {
        freshState->round.clear();
        if (freshState->roundFailed) myStreetsSchedule->failed();
        else myStreetsSchedule->succeeded();
        return;
    }
    const SavedStreet& s = freshState->round[freshState->roundIndex];
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    ws->watchPassage(s.street, s.streetType, [weak](const KalvetWatchResult& result) {
        if (auto root = weak.lock()) root->onSavedStreetAnswer(result);
    });
}

void Tormello::onSavedStreetAnswer(const KalvetWatchResult& result) {
    if (!freshState || freshState->roundIndex >= freshState->round.size()) return;
    const SavedStreet s = freshState->round[freshState->roundIndex++];
    if (!result.ok) {
        // The service in trouble: the rest of the round waits for the
        // back-off; a reply that is only unreadable does not stop it.
        if (backOffStatus(result.status)) freshState->roundFailed = true;
        return watchNextSavedStreet();
    }
    const std::string newest = result.reply ? MyStreetTexts::newestServiceEnd(*result.reply) : "";
    // Unsaved meanwhile: nothing to tell.
    if (fresh && fresh->isSaved(s.street, s.streetType) && MyStreetTexts::isNewer(newest, s.lastSeen)) {
        fresh->setLastSeen(s.street, s.streetType, newest);
        auto at = OrvaUtils::parseDateFormatOrva(newest);
        // A street saved with no pass known: only a pass of this service
        // period is news.
        // The round told already, reported at a later minute, is no news.
        auto seen = OrvaUtils::parseDateFormatOrva(s.lastSeen);
        const bool sameRound = at && seen && at->time() - seen->time() < PassRounds::ROUND_GAP_MS;
        if (at && !sameRound && (!s.lastSeen.empty() || !(*at < servicePeriodStart()))) {
            const std::string text = FreshTexts::passedBanner(s.label(), *at);
            showBanner(text);
            if (rt::Notifier* notifier = rt::Runtime::services().notifier) notifier->notify("Tormello", text);
        }
        if (screenMieStrade && screenMieStrade->stage()) screenMieStrade->refresh();
    }
    watchNextSavedStreet();
}

void Tormello::showBanner(const std::string& text) {
    if (!banner) {
        banner = ClipUtils::libraryClip("banner_mc");
        banner->name = "banner_mc";
        banner->addEventListener(rt::EventType::CLICK, [this](rt::Event&) {
            hideBanner();
            openMyStreets();
        });
    }
    ClipUtils::setText(banner, "label_txt", text);
    banner->setScale(Globals::scaleFactor);
    banner->x = (Globals::containerW - banner->width()) / 2;
    // Over the toolbar's strip, which the map's web view leaves uncovered.
    banner->y = (Globals::userOS == "ios" && Globals::userOSversion == "7" ? Globals::ios7Ygap : 0) +
                8 * Globals::scaleFactor;
    rt::Tween::killTweensOf(banner.get());
    banner->alpha = 1;
    banner->visible = true;
    addChild(banner);  // on top of every layer, popups included
    auto& clock = rt::Runtime::clock();
    if (freshState->bannerTimer) clock.cancel(freshState->bannerTimer);
    std::weak_ptr<Tormello> weak = std::static_pointer_cast<Tormello>(self());
    freshState->bannerTimer = clock.callLater(BANNER_SHOWN_MS, [weak] {
        auto root = weak.lock();
        if (!root || !root->banner) return;
        root->freshState->bannerTimer = 0;
        std::weak_ptr<rt::MovieClip> shown = root->banner;
        rt::Tween::to(root->banner, 0.4, {.alpha = 0}, {.ease = rt::Ease::strongOut, .onComplete = [shown] {
                          if (auto b = shown.lock()) b->visible = false;
                      }});
    });
}

void Tormello::hideBanner() {
    if (!banner) return;
    rt::Tween::killTweensOf(banner.get());
    if (freshState && freshState->bannerTimer) rt::Runtime::clock().cancel(freshState->bannerTimer);
    if (freshState) freshState->bannerTimer = 0;
    banner->visible = false;
}
