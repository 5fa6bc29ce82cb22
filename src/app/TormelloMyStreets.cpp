// Saved streets: a star on the street card keeps the street in the
// database; "Le mie strade" lists them with their last passage; while the
// app runs their last passages are asked again now and then, one request at
// a time, and a new passage shows a banner and a desktop notification.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "Tormello.h"
#include "zz/SearchBar.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Notifier.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/fresh/FreshState.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/FreshTexts.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"

namespace {

constexpr const char* STAR_SAVED = "\xE2\x98\x85";    // a full star
constexpr const char* STAR_UNSAVED = "\xE2\x98\x86";  // an empty one
constexpr double BANNER_MS = 8000;

// The newest pass of a passage reply, as the service wrote it; "" for none.
std::string newestPassage(const pugi::xml_document* reply) {
    if (!reply) return "";
    std::string best;
    std::optional<rt::Date> bestAt;
    for (pugi::xml_node e : reply->document_element().children("Event")) {
        std::string end = e.attribute("serviceEnd").as_string();
        auto at = OrvaUtils::parseDateFormatOrva(end);
        if (at && (!bestAt || *bestAt < *at)) {
            bestAt = at;
            best = end;
        }
    }
    return best;
}

std::string frequencyText(double hours) {
    if (!std::isfinite(hours)) return "";
    std::ostringstream out;
    out << hours;
    return out.str();
}

}  // namespace

void Tormello::toggleSavedStreet(rt::Event*) {
    if (!fresh || !currentFusionClicked) return;
    const auto& road = *currentFusionClicked;
    if (fresh->isSaved(road.street, road.street_type)) {
        fresh->removeStreet(road.street, road.street_type);
    } else {
        fresh->saveStreet({road.street, road.street_type, road.zone_code, frequencyText(road.frequency),
                           newestPassage(road.ultimoPassaggioRow.get())},
                          FreshUi::now());
    }
    decorateCard();
}

void Tormello::addMyStreetsButton() {
    if (!toolbar || !toolbar->searchToolbar || toolbar->searchToolbar->getChildByName("mystreets_btn")) return;
    // In the gap between the search field and the follow-me button.
    auto star = FreshUi::line(toolbar->searchToolbar, "mystreets_btn", 516, 28, 32, 30, 0xF2B600,
                              rt::TextAlign::Center);
    star->defaultTextFormat.bold = true;
    star->setText(STAR_SAVED);
    star->mouseEnabled = true;
    star->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { openMyStreets(&e); });
}

void Tormello::openMyStreets(rt::Event*) {
    std::string text = "Le mie strade\n\n";
    const auto streets = fresh ? fresh->savedStreets() : std::vector<SavedStreet>{};
    if (streets.empty()) text += "Nessuna strada salvata: tocca la stella sulla scheda di una strada per salvarla.";
    const rt::Date now = FreshUi::now();
    for (const SavedStreet& s : streets) {
        text += s.label() + "\n";
        auto stored = fresh->reply(FreshStore::PASSAGE, KalvetWs::passageKey(s.street, s.streetType));
        std::optional<rt::Date> last;
        if (stored) {
            pugi::xml_document doc;
            if (doc.load_buffer(stored->body.data(), stored->body.size()))
                if (auto end = newestPassage(&doc); !end.empty()) last = OrvaUtils::parseDateFormatOrva(end);
        }
        if (last) {
            text += "Ultimo passaggio: " + Globals::getDateFrontEndFormat(*last) + " ore " +
                    FreshTexts::clock(*last) + " (" + FreshTexts::relative(*last, now) + ")\n";
        } else {
            text += "Ultimo passaggio: nessun dato\n";
        }
        if (stored) text += FreshTexts::freshness(stored->receivedAt, now, Globals::staleAfterMinutes) + "\n";
        text += "\n";
    }
    openLargePopup(text, std::string("Chiudi"));
}

void Tormello::showBanner(const std::string& text) {
    if (!banner) {
        banner = std::make_shared<rt::MovieClip>();
        banner->name = "fresh_banner";
        const double w = Globals::containerW > 0 ? Globals::containerW : 640;
        auto& g = banner->graphics();
        g.beginFill(0x1F6B3A, 0.96);
        g.drawRect(0, 0, w, 100);
        g.endFill();
        auto field = FreshUi::line(banner, "label_txt", 20, 22, w - 40, 24, 0xFFFFFF, rt::TextAlign::Center);
        field->defaultTextFormat.bold = true;
        banner->mouseChildren = false;
        banner->addEventListener(rt::EventType::CLICK, [this](rt::Event&) {
            if (banner && banner->parent()) banner->parent()->removeChild(banner.get());
        });
    }
    if (auto field = std::dynamic_pointer_cast<rt::TextField>(banner->getChildByName("label_txt")))
        field->setText(text);
    // Over the toolbar, where the map's web view never covers it.
    addChild(banner);
    rt::Clock& clock = rt::Runtime::clock();
    if (freshState->bannerTimer) clock.cancel(freshState->bannerTimer);
    std::weak_ptr<bool> alive = freshState->alive;
    freshState->bannerTimer = clock.callLater(BANNER_MS, [this, alive] {
        if (alive.expired()) return;
        freshState->bannerTimer = 0;
        if (banner && banner->parent()) banner->parent()->removeChild(banner.get());
    });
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
    auto& st = *freshState;
    if (st.roundIndex >= st.round.size()) {
        if (st.roundFailed) myStreetsSchedule->failed();
        else myStreetsSchedule->succeeded();
        return;
    }
    const SavedStreet& s = st.round[st.roundIndex];
    ws->watchPassage(s.street, s.streetType, [this](const KalvetWatchResult& r) { onSavedStreetAnswer(r); });
}

void Tormello::onSavedStreetAnswer(const KalvetWatchResult& result) {
    auto& st = *freshState;
    if (st.roundIndex >= st.round.size()) return;
    SavedStreet& s = st.round[st.roundIndex];
    if (!result.ok) {
        // The service is in trouble or refuses: the round ends here and
        // the next waits longer.
        st.roundFailed = true;
        st.roundIndex = st.round.size();
        watchNextSavedStreet();
        return;
    }
    const std::string newest = newestPassage(result.reply.get());
    auto newestAt = OrvaUtils::parseDateFormatOrva(newest);
    auto seenAt = OrvaUtils::parseDateFormatOrva(s.lastSeen);
    if (newestAt && (!seenAt || *seenAt < *newestAt)) {
        fresh->setLastSeen(s.street, s.streetType, newest);
        // A street saved without a pass known: only a pass of this service
        // period is news.
        if (seenAt || !(*newestAt < servicePeriodStart())) {
            const std::string text = FreshTexts::passedBanner(s.label(), *newestAt);
            showBanner(text);
            if (rt::Notifier* notifier = rt::Runtime::services().notifier) notifier->notify("Tormello", text);
        }
    }
    ++st.roundIndex;
    watchNextSavedStreet();
}
