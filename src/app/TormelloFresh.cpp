// How fresh what the app shows is: every reply from outside keeps the time
// it arrived; the footer, the passage panel and the snowplow's popup say it,
// a reply past the stale setting says its age, and without a connection the
// last known value is shown with its age. These lines are elements of their
// own, laid beside the screens' texts.
#include <cmath>
#include <optional>
#include <string>

#include "StreetCardLayout.h"
#include "Tormello.h"
#include "runtime/ui/TouchList.h"
#include "gmaps/Map.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"
#include "runtime/time/Timer.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"
#include "zz/fresh/FreshState.h"
#include "zz/fresh/FreshStore.h"
#include "zz/fresh/FreshTexts.h"
#include "zz/fresh/PassRounds.h"
#include "zz/fresh/RefreshSchedule.h"
#include "zz/items/FusionClickedObj.h"

namespace {

constexpr std::uint32_t FRESH_COLOUR = 0x3A5A80;
constexpr std::uint32_t STALE_COLOUR = 0xB0401A;
// Between a heading and the relative time beside it.
constexpr double RELATIVE_GAP = 12;

rt::TextFieldPtr findText(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::TextField>(container->findByPath(path)) : nullptr;
}

std::shared_ptr<rt::DisplayObjectContainer> findBox(const rt::DisplayObjectPtr& from, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
    return container ? std::dynamic_pointer_cast<rt::DisplayObjectContainer>(container->findByPath(path)) : nullptr;
}

}  // namespace

rt::TextFieldPtr FreshUi::line(const std::shared_ptr<rt::DisplayObjectContainer>& parent, const std::string& name,
                               double x, double y, double width, double size, std::uint32_t colour,
                               rt::TextAlign align) {
    if (!parent) return nullptr;
    auto field = std::dynamic_pointer_cast<rt::TextField>(parent->getChildByName(name));
    if (!field) {
        field = std::make_shared<rt::TextField>();
        field->name = name;
        parent->addChild(field);
    }
    field->mouseEnabled = false;
    field->selectable = false;
    field->multiline = true;
    field->wordWrap = true;
    field->defaultTextFormat.size = size;
    field->defaultTextFormat.color = colour;
    field->defaultTextFormat.align = align;
    field->setBoxSize(width, size * 1.4);
    field->setAutoSize(rt::TextAutoSize::Left);
    field->x = x;
    field->y = y;
    return field;
}

rt::Date FreshUi::now() { return rt::Date::now(); }

void Tormello::freshStart() {
    freshState = std::make_shared<FreshState>();
    fresh = std::make_shared<FreshStore>(sqlDb);
    ws->setStore(fresh);
    // The footer's age changes with the clock, not only with replies.
    freshState->footerTicker = std::make_shared<rt::Timer>(60000, 0);
    freshState->footerTicker->addEventListener(rt::EventType::TIMER, [this](rt::Event&) { updateFooterFreshness(); });
    freshState->footerTicker->start();
    watchServiceAnswers();
    startMyStreetsWatch();
}

bool Tormello::freshPaused() const { return freshState && freshState->deactivated; }

void Tormello::freshDeactivated() {
    if (!freshState) return;
    freshState->deactivated = true;
    freshState->footerTicker->stop();
    if (myStreetsSchedule) myStreetsSchedule->pause();
    if (tormelloLiveSchedule) tormelloLiveSchedule->pause();
}

void Tormello::freshActivated() {
    if (!freshState) return;
    freshState->deactivated = false;
    freshState->footerTicker->start();
    updateFooterFreshness();
    if (myStreetsSchedule) myStreetsSchedule->resume();
    if (tormelloLiveSchedule) tormelloLiveSchedule->resume();
}

void Tormello::askStatusIfStale() {
    if (!ws || serviceCallInProgress || !mapIsReady) return;
    if (ws->lastReportAt && !FreshTexts::isStale(*ws->lastReportAt, FreshUi::now(), Globals::staleAfterMinutes))
        return;
    // After failures the status waits out its back-off.
    if (freshState && FreshUi::now().time() < freshState->statusRetryAt) return;
    CallKalvetWS();
}

void Tormello::statusFailed() {
    if (!freshState) return;
    // A minute after the first failure, doubling up to the cap, by the
    // schedules' rule and jitter; a success starts again.
    constexpr double STATUS_RETRY_BASE_MS = 30000;
    freshState->statusBackoffMs = RefreshSchedule::backedOffMs(freshState->statusBackoffMs, STATUS_RETRY_BASE_MS,
                                                               Globals::refreshBackoffCapMinutes * 60000);
    freshState->statusRetryAt =
        FreshUi::now().time() + static_cast<std::int64_t>(RefreshSchedule::jittered(freshState->statusBackoffMs));
    useStoredReport();
    updateFooterFreshness();
}

// The stored report stands in for one that never came this run.
void Tormello::useStoredReport() {
    if (!Globals::orvaData && fresh && freshState && !freshState->storedReportTried) {
        freshState->storedReportTried = true;
        if (auto stored = fresh->reply(FreshStore::REPORT, "")) {
            auto doc = std::make_shared<pugi::xml_document>();
            if (doc->load_buffer(stored->body.data(), stored->body.size()) && doc->document_element()) {
                Globals::orvaData = doc;
                freshState->reportFromStoreAt = stored->receivedAt;
            }
        }
    }
}

void Tormello::updateFooterFreshness() {
    auto footer = findBox(navbar, "bottom/mc_footer_msg");
    if (!footer || !ws) return;
    // Offline the app never asked: the stored report, when there is one,
    // is the last known state.
    if (Globals::isOfflineMode) useStoredReport();
    const rt::Date now = FreshUi::now();
    std::string text;
    std::uint32_t colour = 0xFFFFFF;
    if (ws->lastReportAt) {
        const bool stale = FreshTexts::isStale(*ws->lastReportAt, now, Globals::staleAfterMinutes);
        text = stale ? FreshTexts::staleSince(*ws->lastReportAt, now) : "alle " + FreshTexts::clock(*ws->lastReportAt);
        if (stale) colour = 0xFFD27A;
    } else if (freshState && freshState->reportFromStoreAt) {
        // The last known state instead of no data.
        if (auto label = findText(footer, "label_txt"))
            label->setText(OrvaUtils::getServiceIsActive() ? Globals::txt_InServizio : Globals::txt_NotInServizio);
        text = FreshTexts::lastKnown(*freshState->reportFromStoreAt, now);
        colour = 0xFFD27A;
    }
    auto field = FreshUi::line(footer, "time_txt", 470, 4, 164, 14, colour, rt::TextAlign::Right);
    field->setText(text);
    // Two short lines fit the bar; centred on it.
    field->y = std::max(0.0, (44 - field->height()) / 2);
}

rt::Date Tormello::servicePeriodStart() const {
    if (Globals::orvaData) {
        std::string start = Globals::orvaData->document_element().attribute("start").as_string();
        if (start.size() >= 19) return Globals::getDateTimeFromDBFormat(start);
    }
    rt::Date now = FreshUi::now();
    return rt::Date::fromLocal(now.fullYear(), now.month(), now.date());
}

bool Tormello::takeLastKnownPassage(FusionClickedObj& road) {
    if (!fresh) return false;
    auto stored = fresh->reply(FreshStore::PASSAGE, KalvetWs::passageKey(road.street, road.street_type));
    if (!stored) return false;
    auto doc = std::make_shared<pugi::xml_document>();
    if (!doc->load_buffer(stored->body.data(), stored->body.size()) || !doc->document_element()) return false;
    road.ultimoPassaggioRow = doc;
    road.ultimoPassaggioIsLoading = false;
    road.ultimoPassaggioLoadingError = false;
    road.passageReceivedAt = stored->receivedAt;
    road.passageFromStore = true;
    return true;
}

void Tormello::decorateCard() {
    if (!fusionPopup || !currentFusionClicked) return;
    auto box = findBox(fusionPopup, "cont_mc");
    if (!box) return;
    const auto& road = *currentFusionClicked;
    // The age of a stored answer goes under the card's text, in the room the
    // layout keeps there; the layout then runs again.
    std::shared_ptr<rt::DisplayObjectContainer> descMc = findBox(box, "desc_mc");
    if (!descMc)
        for (const auto& child : box->children())
            if (auto list = std::dynamic_pointer_cast<rt::TouchList>(child); list && list->content())
                descMc = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(list->content());
    const std::string lastKnown = road.passageFromStore && road.passageReceivedAt
                                      ? FreshTexts::lastKnown(*road.passageReceivedAt, FreshUi::now())
                                      : "";
    if (auto more = findBox(descMc, "more_mc")) {
        if (!lastKnown.empty()) {
            auto street = findText(descMc, "street_txt");
            const double width = street ? street->boxWidth() + street_card::TITLE_ROOM : 480;
            FreshUi::line(more, "lastknown_txt", 0, 0, width, 18, STALE_COLOUR, rt::TextAlign::Left)
                ->setText(lastKnown);
            street_card::layOutCard(box);
        } else if (auto old = more->getChildByName("lastknown_txt")) {
            more->removeChild(old.get());
            street_card::layOutCard(box);
        }
    }
}

void Tormello::decoratePassagePanel() {
    if (!popupTormello || !currentFusionClicked) return;
    auto box = findBox(popupTormello, "cont_mc");
    auto desc = box ? box->child<rt::TextField>("desc_txt") : nullptr;
    if (!desc) return;
    const auto& road = *currentFusionClicked;
    const rt::Date now = FreshUi::now();
    pugi::xml_node passage = road.firstPassageEvent();
    auto last = passage ? OrvaUtils::parseDateFormatOrva(passage.attribute("serviceEnd").as_string())
                        : std::nullopt;

    // Relative times go beside the headings of the panel's text, "Ultimo
    // passaggio" and, when there is one, "Prossimo passaggio", when they fit
    // in the column there; otherwise on a line of their own under the date
    // that follows the heading (the dates fill the column's width).
    const auto& lines = desc->lines();
    auto headingAt = [&](const std::string& heading) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::string text;
            for (const auto& run : lines[i].runs) text += run.text;
            if (text.find(heading) != std::string::npos) return i;
        }
        return std::nullopt;
    };
    const double columnRight = desc->x + desc->boxWidth();
    double textBottom = desc->y + desc->height();
    auto placeRelative = [&](const std::string& name, std::optional<std::size_t> at, const std::string& text) {
        if (!at || text.empty()) {
            if (auto old = box->getChildByName(name)) box->removeChild(old.get());
            return;
        }
        const auto& heading = lines[*at];
        auto field = FreshUi::line(box, name, 0, 0, desc->boxWidth(), 20, FRESH_COLOUR, rt::TextAlign::Left);
        // One short line: it keeps to its words rather than to the room.
        field->wordWrap = false;
        field->multiline = false;
        field->setText(text);
        const double besideX = desc->x + heading.x + heading.width + RELATIVE_GAP;
        if (besideX + field->textWidth() + 2 * rt::TextField::GUTTER <= columnRight) {
            field->x = besideX;
            // Its letters end with the heading's, clear of the date under it.
            field->y = desc->y + heading.y + heading.height - field->height() + rt::TextField::GUTTER;
            return;
        }
        // Under the date, on the column's edge.
        const auto& date = lines[*at + 1];
        field->x = desc->x;
        field->y = desc->y + date.y + date.height;
        textBottom = std::max(textBottom, field->y + field->height());
    };
    placeRelative("relative_last_txt", headingAt("Ultimo passaggio"), last ? FreshTexts::relative(*last, now) : "");
    std::string nextText;
    if (last && std::isfinite(road.frequency) && road.frequency > 0) {
        rt::Date next = OrvaUtils::getProssimoPassaggio(*last, road.frequency);
        if (!(next < OrvaUtils::now())) nextText = FreshTexts::relative(next, now);
    }
    placeRelative("relative_next_txt", nextText.empty() ? std::nullopt : headingAt("Prossimo passaggio"), nextText);

    // Under the text: this period's passes, the observed interval, and how
    // fresh the data are.
    double y = textBottom + 12;
    std::vector<rt::Date> passes;
    // One line for each time the snowplow came, and the interval between those.
    if (fresh) passes = PassRounds::rounds(fresh->passagesSince(road.street, road.street_type, servicePeriodStart()));
    auto history = FreshUi::line(box, "history_txt", desc->x, y, desc->boxWidth(), 20, FRESH_COLOUR,
                                 rt::TextAlign::Left);
    std::string historyText;
    if (!passes.empty()) {
        historyText = FreshTexts::timeline(passes);
        if (auto every = FreshTexts::observedInterval(passes)) historyText += "\n(" + *every + ")";
    }
    history->setText(historyText);
    if (!historyText.empty()) y += history->height() + 6;

    auto freshLine = FreshUi::line(box, "fresh_txt", desc->x, y, desc->boxWidth(), 20, FRESH_COLOUR,
                                   rt::TextAlign::Left);
    std::string freshText;
    if (road.passageReceivedAt) {
        if (road.passageFromStore) {
            freshText = FreshTexts::lastKnown(*road.passageReceivedAt, now);
        } else {
            freshText = FreshTexts::freshness(*road.passageReceivedAt, now, Globals::staleAfterMinutes);
        }
    }
    const bool stale = road.passageFromStore ||
                       (road.passageReceivedAt &&
                        FreshTexts::isStale(*road.passageReceivedAt, now, Globals::staleAfterMinutes));
    freshLine->defaultTextFormat.color = stale ? STALE_COLOUR : FRESH_COLOUR;
    freshLine->setText(freshText);
}

void Tormello::decorateMarkerPopup() {
    if (!popupContainer || popupContainer->numChildren() == 0) return;
    std::optional<rt::Date> at = freshState && freshState->tormelloReportAt ? freshState->tormelloReportAt
                                                                           : ws->currentTormelloPosAt;
    if (!at) return;
    auto popup = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
        popupContainer->getChildAt(popupContainer->numChildren() - 1));
    auto box = findBox(popup, "cont_mc");
    if (!box) return;
    auto message = box->getChildByName("title_txt");
    auto okBtn = box->getChildByName("ok_btn");
    const double y = okBtn ? okBtn->y - 36 : (message ? message->y + message->height() + 8 : 0);
    const double width = message ? message->width() : 400;
    auto field = FreshUi::line(box, "time_txt", message ? message->x : 20, y, width, 20, FRESH_COLOUR,
                               rt::TextAlign::Center);
    const rt::Date now = FreshUi::now();
    if (freshState && freshState->positionFromStore) field->setText(FreshTexts::lastKnown(*at, now));
    else
        field->setText(FreshTexts::isStale(*at, now, Globals::staleAfterMinutes) ? FreshTexts::staleSince(*at, now)
                                                                                 : "alle " + FreshTexts::clock(*at));
}

bool Tormello::takeLastKnownPosition(FusionClickedObj& road) {
    if (!fresh || !freshState) return false;
    auto stored = fresh->reply(FreshStore::POSITION, road.zone_code);
    if (!stored) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(stored->body.data(), stored->body.size()) || !doc.document_element()) return false;
    const std::string position = KalvetWs::positionFromReply(doc);
    if (position.empty()) return false;
    road.tormelloPosResponse = position;
    road.tormelloPosLoadingError = false;
    freshState->tormelloReportAt = stored->receivedAt;
    freshState->positionFromStore = true;
    return true;
}
