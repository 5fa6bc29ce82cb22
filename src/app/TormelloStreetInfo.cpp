// The street popup: a tap on a road of the map opens a card with its name,

#include "runtime/text/Utf8.h"
// frequency and priority, asks the fleet proxy for the last passage, and
// slides sideways into the priority explanation or the passage panel.
#include <cmath>
#include <variant>
#include <cstdlib>
#include <string>
#include <vector>

#include "StreetCardLayout.h"
#include "Tormello.h"
#include "gmaps/Map.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/services/Runtime.h"
#include "runtime/tween/Ease.h"
#include "runtime/tween/Tween.h"
#include "runtime/ui/TouchList.h"
#include "zz/AppApi/KalvetWs.h"
#include "zz/AppApi/OrvaUtils.h"
#include "zz/Globals.h"
#include "zz/items/ClickData.h"
#include "zz/fresh/FreshState.h"
#include "zz/items/FusionClickedObj.h"

namespace {

// Both panels of a sideways move use this one duration, so the card leaves at the same pace as its
// neighbour comes in.
constexpr double SLIDE_SECONDS = 0.5;
constexpr std::uint32_t STREET_COLOUR = 0x1F4E9A;  // the card's title colour
// Alpha of a button whose data is still being fetched. It changes the look alone: the click stays
// registered, so the handler has to check the loading state itself.
constexpr double DIMMED = 0.5;
// Beyond this distance from now a passage is stale unless the service runs.
constexpr double STALE_PASSAGE_HOURS = 12;

const char* const TXT_NO_GPS = "questa strada viene pulita da mezzi tormello ed operatori senza GPS.";
const char* const TXT_PRIORITY = "Strada a priorità: ";
const char* const TXT_HIGH = "ALTA";
const char* const TXT_LOW = "BASSA";
const char* const TXT_CLOSE = "Chiudi";
const char* const TXT_INFO = "Informazioni sul \n passaggio";
const char* const TXT_NO_INFO = "Informazioni \n non disponibili";
const char* const TXT_BACK = "Indietro";
const char* const TXT_LOCATE = "Localizza \n Tormello";
const char* const TXT_SHOW_STREET = "Mostra \n strada";
const char* const TXT_NO_DATA = "Lo tormello non è attualmente in servizio su questa zona.";
const char* const ETX = "\x03";

// The marks stay in this string, which openFusionPopup stores as it is in
// fusiondescriptionStrings; they are taken out just for the text field.
std::string fusionDescription() {
    return std::string("Gli tormello vengono attivati, con tempistiche ") + ETX + "diverse, " +
           "hanno priorità le strade ad alta percorrenza o pubblica utilità. " +
           "Queste strade vengono trattate con una " + ETX +
           "salatura antighiaccio nelle ore che precedeno la nevicata, " + ETX +
           "o in caso di rischio ghiaccio.";
}

// The explanation carries three U+0003 marks from the editor's text; they
// have no glyph, and every one follows a blank, so they simply go.
std::string withoutControlMarks(const std::string& text) {
    std::string out;
    // Going byte by byte is fine for UTF-8 text, because the bytes of a multi-byte character are
    // all 0x80 or higher and can't be mistaken for the mark.
    for (char c : text)
        if (c != '\x03') out += c;
    return out;
}

// The frequency as a number; NaN when the text is not one (blanks around it are fine).
double readFrequency(const std::string& text) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    // Without this check an empty text would pass as 0: strtod would convert nothing, return 0 and
    // leave the end pointer on the terminator.
    if (!*begin) return std::nan("");
    char* end = nullptr;
    double v = std::strtod(begin, &end);
    while (*end == ' ' || *end == '\t') ++end;
    // The whole text has to be used up. " 2 " gives 2, while "2h" stops at the h and gives NaN; a
    // value too large for a double comes back infinite and is turned into NaN too.
    if (*end || !std::isfinite(v)) return std::nan("");
    return v;
}

std::string frontEndDateTime(const rt::Date& d) {
    return Globals::getDateFrontEndFormat(d) + " ore " + Globals::getTimeFromDate(d, ":", false);
}

// A fresh clip of the library, named after it; null when the library has none.
rt::MovieClipPtr clipNamed(const std::string& name) {
    // The library is asked first, so a missing clip comes back as null and each caller decides
    // what it can do without.
    auto& library = rt::ClipLibrary::instance();
    if (!library.has(name)) return nullptr;
    auto clip = library.create(name);
    if (clip) clip->name = name;
    return clip;
}

// Gives null for a null parent, for a parent that is no container and for a child of another type.
// The helpers below rely on this, so they can be called for parts that a clip may not have.
rt::MovieClipPtr childClip(const rt::DisplayObjectPtr& parent, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(parent);
    if (!container) return nullptr;
    return std::dynamic_pointer_cast<rt::MovieClip>(container->findByPath(path));
}

rt::TextFieldPtr childText(const rt::DisplayObjectPtr& parent, const std::string& path) {
    auto container = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(parent);
    if (!container) return nullptr;
    return std::dynamic_pointer_cast<rt::TextField>(container->findByPath(path));
}

void setLabel(const rt::DisplayObjectPtr& button, const std::string& text) {
    if (auto label = childText(button, "label_txt")) label->setText(text);
}

// Two-line labels sit 10 px from the button's top, centred.
void setTopLabel(const rt::DisplayObjectPtr& button, const std::string& text) {
    auto label = childText(button, "label_txt");
    if (!label) return;
    label->y = 10;
    label->setTextFormat(rt::TextFormatPatch{.align = rt::TextAlign::Center});
    label->defaultTextFormat.align = rt::TextAlign::Center;
    label->setText(text);
}

void setIndicatorVisible(const rt::DisplayObjectPtr& button, bool visible) {
    if (auto spinner = childClip(button, "spinner_mc")) spinner->visible = visible;
}

// A touch-scrolling window the size of `content` (plus 10 px for the
// scrolling) takes its place in its parent, and the content moves into it.
rt::TouchListPtr scrollInPlace(const rt::DisplayObjectPtr& content, double height) {
    // Returns null when the content has no parent, as there is then no place to take over; callers
    // test the result before they use the list.
    auto* parent = content->parent();
    if (!parent) return nullptr;
    auto list = std::make_shared<rt::TouchList>(content->width() + 10, height);
    list->x = content->x;
    list->y = content->y;
    // The index is read while the content is still in its parent, so the list lands at the same
    // depth, with the same neighbours above and below it.
    int index = parent->getChildIndex(content.get());
    parent->addChildAt(list, index);
    // The list has taken over the old position, so the content starts at the list's origin;
    // keeping its old x and y would count the offset twice.
    content->x = 0;
    content->y = 0;
    list->setContent(content);
    return list;
}

// Wrapping and automatic size are switched on before the text goes in, so heights read afterwards,
// as layOutCardText does, belong to the wrapped text. A null field is skipped.
void growDownwards(const rt::TextFieldPtr& field, const std::string& text) {
    if (!field) return;
    field->multiline = true;
    field->wordWrap = true;
    field->setAutoSize(rt::TextAutoSize::Left);
    field->setText(text);
}

// Moves the x position alone. A null panel is ignored, because the side panels may be missing from
// the library and the callers don't check each one.
void slide(const rt::DisplayObjectPtr& panel, double x) {
    if (!panel) return;
    rt::Tween::to(panel, SLIDE_SECONDS, {.x = x}, {.ease = rt::Ease::strongInOut});
}

}  // namespace

void Tormello::fusionClicked(rt::Event&) {
    // While a card is up its overlay covers the map; a tap the page still
    // reports would stack another card and another request.
    if (!gmap || fusionPopup) return;
    auto fields = ClickData::read(gmap->currentClickedLayerData);
    // A short record still opens the card; the proxy then knows nothing of it.
    fields.resize(std::max<std::size_t>(fields.size(), 6));
    const std::string& street = fields[1];
    const std::string& frequencyText = fields[3];
    const std::string& streetType = fields[4];
    const std::string& zoneCode = fields[5];

    std::string title = streetType + " " + street + "\n";
    std::string description, priorityLabel, priorityValue, iconName;
    double frequency = readFrequency(frequencyText);
    if (frequencyText == "0") {
        iconName = "icon_tormello_nogps";
        description = TXT_NO_GPS;
    } else {
        iconName = "icon_tormello_time";
        description = "Su questa strada il passaggio dello tormello avviene ogni " + frequencyText +
                      " ore.\n\n\n";
        priorityLabel = TXT_PRIORITY;
        priorityValue = frequency < 3 ? TXT_HIGH : TXT_LOW;  // NaN compares false: "BASSA"
    }

    currentFusionClicked = std::make_shared<FusionClickedObj>(street, streetType, frequency, zoneCode);
    addSpinner();
    openFusionPopup(title, description, priorityLabel, priorityValue, std::string(TXT_CLOSE),
                    clipNamed(iconName));
}

void Tormello::openFusionPopup(const std::string& title, const std::string& description,
                               const std::string& priorityLabel, const std::string& priorityValue,
                               std::optional<std::string> buttonLabel, const rt::MovieClipPtr& icon) {
    mapGuard();

    // The card.
    auto card = clipNamed("popupFusionCallOut");
    if (!card) {
        removeSpinner();
        return;
    }
    popupContainer->addChild(card);
    auto box = card->requireChild<rt::DisplayObjectContainer>("cont_mc");
    auto okBtn = box->getChildByName("ok_btn");
    auto rightBtn = box->getChildByName("btn_right");
    if (buttonLabel) setLabel(okBtn, *buttonLabel);
    if (priorityLabel.empty()) {
        rightBtn->visible = false;
        double wide = box->width() - 2 * okBtn->x;
        for (const char* face : {"bg", "shade"})
            if (auto f = childClip(okBtn, face)) street_card::redrawFace(f, wide, f->height());
        if (auto label = childText(okBtn, "label_txt")) label->setBoxSize(wide - 20, label->boxHeight());
    }
    setTopLabel(rightBtn, TXT_INFO);
    addHoverListener(rightBtn, "2", [this](rt::Event& e) { showTormelloInfo(&e); });
    placePopup(card);
    fusionPopup = card;

    auto descMc = box->requireChild<rt::DisplayObjectContainer>("desc_mc");
    double descHeight = descMc->height();
    growDownwards(childText(descMc, "street_txt"), title);
    growDownwards(childText(descMc, "desc_txt"), description);
    growDownwards(childText(descMc, "priority_txt"), priorityLabel);
    if (auto value = childText(descMc, "priority_value_txt")) {
        rt::TextFormatPatch look{.color = priorityValue == TXT_HIGH ? 0xFF0000u : 0x0000FFu,
                                 .bold = true, .underline = true, .align = rt::TextAlign::Center};
        look.applyTo(value->defaultTextFormat);
        value->setText(priorityValue);
        value->mouseEnabled = !priorityValue.empty();
        value->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) { showPriorityDescription(&e); });
    }
    auto descList = scrollInPlace(descMc, descHeight);
    descMc->mouseEnabled = false;

    addHoverListener(okBtn, "2", [this](rt::Event& e) { closePopup(&e); });

    if (icon) box->addChild(icon);
    street_card::layOutCard(box);
    addCardStar();

    // The priority explanation, waiting out of sight on the right.
    auto details = clipNamed("popupLargeText");
    if (details) {
        popupContainer->addChild(details);
        auto dbox = details->requireChild<rt::DisplayObjectContainer>("cont_mc");
        auto dOk = dbox->getChildByName("ok_btn");
        if (buttonLabel) setLabel(dOk, *buttonLabel);
        placePopup(details);
        details->x = Globals::containerW;
        fusionDetails = details;
        if (auto text = dbox->child<rt::TextField>("title_txt")) {
            double textHeight = text->height();
            fusiondescriptionStrings = fusionDescription();
            text->mouseEnabled = false;
            growDownwards(text, withoutControlMarks(fusiondescriptionStrings));
            if (auto list = scrollInPlace(text, textHeight)) list->recomputeHeight();
        }
        addHoverListener(dOk, "2", [this](rt::Event& e) { hidePriorityDescription(&e); });
    }

    // The passage panel, also out of sight on the right.
    auto passage = clipNamed("popupLargeTwoBut");
    if (passage) {
        popupContainer->addChild(passage);
        popupTormello = passage;
        auto pbox = passage->requireChild<rt::DisplayObjectContainer>("cont_mc");
        auto back = pbox->getChildByName("ok_btn");
        auto locate = pbox->getChildByName("btn_right");
        if (buttonLabel) setLabel(back, TXT_BACK);
        placePopup(passage);
        passage->x = Globals::containerW;
        if (auto text = pbox->child<rt::TextField>("desc_txt")) {
            text->mouseEnabled = false;
            growDownwards(text, "dati tormello");
        }
        street_card::layOutPassagePanel(pbox);
        setTopLabel(locate, TXT_LOCATE);
        addHoverListener(back, "2", [this](rt::Event& e) { hideTormelloInfo(&e); });
        addHoverListener(locate, "2", [this](rt::Event& e) { showTormelloOnMap(&e); });
    }

    // The last passage is asked for every road, also one without GPS. It
    // replaces any position request of the previous road on the channel.
    for (rt::ListenerId* id : {&ultimoPassaggioListener, &ultimoPassaggioErrorListener, &tormelloPosListener,
                               &tormelloPosErrorListener}) {
        ws->removeEventListener(*id);
        *id = 0;
    }
    ultimoPassaggioListener = ws->addEventListener(KalvetWs::EVENT_PROXY_ULTIMO_PASSAGGIO_RECEIVED,
                                                   [this](rt::Event& e) { onUltimoPassaggioReceived(e); });
    ultimoPassaggioErrorListener =
        ws->addEventListener(KalvetWs::EVENT_ERROR, [this](rt::Event& e) { onUltimoPassaggioReceived(e); });
    if (currentFusionClicked) {
        currentFusionClicked->ultimoPassaggioIsLoading = true;
        currentFusionClicked->ultimoPassaggioLoadingError = false;
        ws->getUltimoPassaggioFromProxy(currentFusionClicked->street, currentFusionClicked->street_type);
    }
    rightBtn->alpha = DIMMED;
    decorateCard();
}

void Tormello::onUltimoPassaggioReceived(rt::Event& event) {
    // A failed status request is not this street's answer: keep waiting.
    if (auto* error = dynamic_cast<KalvetErrorEvent*>(&event);
        error && error->channel == KalvetChannel::Report)
        return;
    removeSpinner();
    ws->removeEventListener(ultimoPassaggioListener);
    ws->removeEventListener(ultimoPassaggioErrorListener);
    ultimoPassaggioListener = ultimoPassaggioErrorListener = 0;
    if (!fusionPopup || !currentFusionClicked) return;

    auto box = fusionPopup->getChildByName("cont_mc");
    auto rightBtn = childClip(box, "btn_right");
    setIndicatorVisible(rightBtn, false);

    auto& road = *currentFusionClicked;
    bool failed = event.type == KalvetWs::EVENT_ERROR;
    // Without an answer, the reply of an earlier ask stands in, with its age.
    if (failed && takeLastKnownPassage(road)) {
        failed = false;
    } else if (failed) {
        road.ultimoPassaggioLoadingError = true;
    } else {
        road.passageReceivedAt = ws->currentResultAt;
        // A copy: dropping stale passages must not touch the client's result.
        road.ultimoPassaggioRow.reset();
        if (ws->currentResult) {
            road.ultimoPassaggioRow = std::make_shared<pugi::xml_document>();
            road.ultimoPassaggioRow->reset(*ws->currentResult);
        }
        road.ultimoPassaggioIsLoading = false;
    }

    decorateCard();
    pugi::xml_node passage = road.firstPassageEvent();
    if (!failed && passage) {
        std::string serviceEnd = passage.attribute("serviceEnd").as_string();
        double hours = std::abs(static_cast<double>(
                           Globals::getDateTimeFromDBFormat(serviceEnd).time() - rt::Date::now().time())) /
                       3600000.0;
        // A time stamp that reads as no date is no passage to show.
        bool unreadable = !OrvaUtils::parseDateFormatOrva(serviceEnd);
        if (unreadable || (hours > STALE_PASSAGE_HOURS && !OrvaUtils::getServiceIsActive())) {
            setTopLabel(rightBtn, TXT_NO_INFO);
            road.dropPassageEvents();
        } else if (rightBtn) {
            rightBtn->alpha = 1;
        }
        return;
    }
    setTopLabel(rightBtn, TXT_NO_INFO);
}

void Tormello::showTormelloInfo(rt::Event*) {
    if (fusionDetails) fusionDetails->visible = false;
    if (!currentFusionClicked || !popupTormello) return;
    auto& road = *currentFusionClicked;
    if (road.ultimoPassaggioIsLoading && !road.ultimoPassaggioLoadingError) return;

    pugi::xml_node passage = road.firstPassageEvent();
    std::optional<rt::Date> last;
    if (!road.ultimoPassaggioLoadingError && passage)
        last = OrvaUtils::parseDateFormatOrva(passage.attribute("serviceEnd").as_string());
    if (!last) {
        closePopup();
        openOneButtonPopup(TXT_NO_DATA);
        return;
    }

    // A frequency that is no number gives no next passage.
    std::optional<rt::Date> next;
    if (std::isfinite(road.frequency)) next = OrvaUtils::getProssimoPassaggio(*last, road.frequency);
    bool known = next && !(*next < OrvaUtils::now());

    auto pbox = popupTormello->requireChild<rt::DisplayObjectContainer>("cont_mc");
    auto locate = pbox->getChildByName("btn_right");
    auto back = pbox->getChildByName("ok_btn");
    std::string head = road.street_type + " " + road.street + "\n\n " + "Ultimo passaggio: \n" +
                       frontEndDateTime(*last);
    std::string text;
    std::string iconName;
    if (known) {
        iconName = "icon_tormello_gps";
        text = head + "\n\nProssimo passaggio: \n" + frontEndDateTime(*next);
        ws->removeEventListener(tormelloPosListener);
        ws->removeEventListener(tormelloPosErrorListener);
        tormelloPosListener = ws->addEventListener(KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED,
                                                   [this](rt::Event& e) { onTormelloPosReceived(e); });
        tormelloPosErrorListener =
            ws->addEventListener(KalvetWs::EVENT_ERROR, [this](rt::Event& e) { onTormelloPosReceived(e); });
        road.tormelloPosIsLoading = true;
        road.tormelloPosLoadingError = false;
        ws->getViaTypeTroncoTormelloPos(road.zone_code);
        setTopLabel(locate, TXT_LOCATE);
        setIndicatorVisible(locate, true);
        locate->alpha = DIMMED;
        addSpinner();
    } else {
        if (!OrvaUtils::getServiceIsActive()) {
            iconName = "icon_tormello_park";
            text = head + "\n\nLo tormello non è attualmente in servizio";
        } else {
            iconName = "icon_tormello_gps";
            text = head + "\n\n Tormello in azione \n Prossimo passaggio: \n Non disponibile\n";
        }
        setTopLabel(locate, TXT_SHOW_STREET);
        // Nothing is being fetched for this button.
        setIndicatorVisible(locate, false);
        road.tormelloPosResponse = "";
    }
    if (auto desc = pbox->child<rt::TextField>("desc_txt")) {
        desc->setText(text);
        // The street heads the panel as it heads the card.
        std::string name = road.street_type + " " + road.street;
        desc->setTextFormat(rt::TextFormatPatch{.color = STREET_COLOUR, .bold = true}, 0,
                            rt::utf8::codePointCount(name));
    }

    if (auto icon = clipNamed(iconName); icon && back) {
        pbox->addChild(icon);
        street_card::placeIcon(icon, back);
    }
    street_card::layOutPassagePanel(pbox);

    decoratePassagePanel();
    // Again, for the lines the decoration put under the text.
    street_card::layOutPassagePanel(pbox);
    slide(fusionPopup, -Globals::containerW);
    slide(popupTormello, 0);
}

void Tormello::onTormelloPosReceived(rt::Event& event) {
    if (auto* error = dynamic_cast<KalvetErrorEvent*>(&event);
        error && error->channel == KalvetChannel::Report)
        return;
    removeSpinner();
    ws->removeEventListener(tormelloPosListener);
    ws->removeEventListener(tormelloPosErrorListener);
    tormelloPosListener = tormelloPosErrorListener = 0;
    if (popupTormello) {
        auto locate = childClip(popupTormello->getChildByName("cont_mc"), "btn_right");
        if (locate) locate->alpha = 1;
        setIndicatorVisible(locate, false);
    }
    if (!currentFusionClicked) return;
    currentFusionClicked->tormelloPosIsLoading = false;
    if (event.type == KalvetWs::EVENT_PROXY_TORMELLO_POS_RECEIVED) {
        currentFusionClicked->tormelloPosResponse = ws->currentTormelloPosResponse;
        if (freshState) freshState->positionFromStore = false;
    } else if (!takeLastKnownPosition(*currentFusionClicked)) {
        currentFusionClicked->tormelloPosLoadingError = true;
    }
}

// Moves the panels back and nothing more: a position request still under way goes on, and its
// answer is handled by onTormelloPosReceived while the card is in view.
void Tormello::hideTormelloInfo(rt::Event*) {
    slide(fusionPopup, 0);
    slide(popupTormello, Globals::containerW);
}

void Tormello::showPriorityDescription(rt::Event*) {
    if (!fusionDetails) return;
    // Needed because showTormelloInfo may have hidden the explanation earlier; without it the card
    // would slide away and leave an empty place.
    fusionDetails->visible = true;
    slide(fusionPopup, -Globals::containerW);
    slide(fusionDetails, 0);
}

// The explanation goes back to its waiting place on the right and is not destroyed, so it can be
// opened again as long as the card is there.
void Tormello::hidePriorityDescription(rt::Event*) {
    slide(fusionPopup, 0);
    slide(fusionDetails, Globals::containerW);
}
