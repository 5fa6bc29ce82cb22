/*
 * Builds the contacts page from a library clip and wires its four buttons from a table: one opens
 * a section of the app, the others call, open a web page or write a mail. The texts and addresses
 * that depend on the area come from Globals, so these must be filled before the page is built. The
 * finished page and a spacer below it go into one container, which is handed to the list last.
 */
#include "zz/Contatti.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/UrlOpener.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"

namespace {
void openOutside(const std::string& url) {
    if (rt::Runtime::services().urls) rt::Runtime::urls().open(url);
}
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // Both searches succeed here, since a character other than a blank exists. For "  ab " the
    // first is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters are kept.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

std::string Contatti::callText() {
    return "Il " + Globals::callCenterNumber +
           " è attivo solo in occasione di precipitazioni nevose che prevedano la partenza dei "
           "servizi di "
           "spalatura.";
}

void Contatti::customInit() {
    setHeader("Contatti in caso di neve", 30, "contatti", "contatti", false, false);
    placeIos7Gap("contatti");

    auto page = ClipUtils::libraryClip("screen_contatti");
    centre(page);
    struct Button {
        const char* name;
        const char* text;
        int icon;  // 0: none, the button's own frame 2 instead
        void (Contatti::*action)();
    };
    // A null action marks the button that leads to the "contattifaq" section; the others name the
    // member function to run.
    const Button buttons[] = {
        {"btn_1", "Indicazioni utili", 1, nullptr},
        {"btn_2", "Chiama il numero verde", 0, &Contatti::call},
        {"btn_3", "Seguici su Facebook", 3, &Contatti::facebook},
        {"btn_4", "Inviaci una mail", 4, &Contatti::mail},
    };
    for (const Button& b : buttons) {
        auto button = ClipUtils::clipAt(page, b.name);
        // A button absent from the drawing is skipped and the rest are still wired.
        if (!button) continue;
        ClipUtils::setText(button, "label_txt", b.text);
        auto icon = ClipUtils::clipAt(button, "icons");
        if (b.icon == 0) {
            if (icon) icon->visible = false;
            button->gotoAndStop(2);
        } else if (icon) {
            icon->gotoAndStop(b.icon);
        }
        // Keeps the label and icon from taking the click themselves, so it counts as the button's
        // own.
        button->mouseChildren = false;
        // The listener runs long after this table is gone, so it captures a copy of the pointer,
        // not the reference b.
        auto action = b.action;
        button->addEventListener(rt::EventType::CLICK, [this, action](rt::Event&) {
            if (action)
                (this->*action)();
            else if (Globals::myRoot)
                Globals::myRoot->goSection(nullptr, "contattifaq", nullptr, "", true);
        });
    }
    // Without a province that matches the selected id, the field keeps the text it was drawn with.
    // The loop does not stop at a match, so with a repeated id the last entry wins.
    for (const pugi::xml_node& p : Globals::provinceList) {
        if (p.attribute("id").as_int() != Globals::provinciaSelectedId) continue;
        if (auto hours = ClipUtils::textAt(page, "label_txt"))
            hours->setHtmlText(trimmed(p.child("callCenterText").text().as_string()));
    }
    ClipUtils::setText(page, "btn_number_footer/txt_callcenter_number", Globals::callCenterNumber);
    ClipUtils::hide(page, "btn_number_footer");

    auto container = std::make_shared<rt::Sprite>();
    container->name = "content";
    container->addChild(page);
    auto spacer = ClipUtils::libraryClip("fake_mc");
    spacer->setScale(Globals::scaleFactor);
    // Starts the spacer at the page's lower edge: a page at y 100 and 800 high puts it at 900.
    spacer->y = page->y + page->height();
    container->addChild(spacer);
    makeList(container);
}

void Contatti::call() {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    // Blanks only group the digits for the eye; a tel: address has none.
    std::string number;
    // "12 34" becomes "1234" for dialling, while the popup text keeps the spaced form. The
    // callback below captures the result by value, as it runs after this function has returned.
    for (char c : Globals::callCenterNumber)
        if (c != ' ') number += c;
    root->openTwoButtonPopup(
        callText(), [number](rt::Event&) { openOutside("tel:" + number); }, {},
        std::string("Chiama"), std::string("Annulla"));
}

void Contatti::mail() {
    openOutside("mailto:" + Globals::callCenterEmail + "?subject=Da App Tormello");
}

void Contatti::facebook() {
    openOutside(Globals::facebookOfficialPage);
}
