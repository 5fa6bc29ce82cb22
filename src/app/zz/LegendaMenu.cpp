/*
 * Turns the children of a library clip into a stack of buttons, paired by number with a table of
 * entries, and sends a tap on to the matching section. The constructor only adopts the children;
 * placing and labelling wait for the first arrival on the stage and run once, because the listener
 * removes itself.
 */
#include "zz/LegendaMenu.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

LegendaMenu::LegendaMenu() {
    name = "LegendaMenu";
    entries_ = {
        {"Copertura del servizio", "yellow", "map2", ""},
        {"Previsioni Meteo", "blue", "meteo", "meteo"},
        {"Contattaci", "orange", "contatti", "contatti"},
        {"Informazioni e settaggi", "red", "info", "info"},
    };
    // Adding a child here takes it out of the drawn clip, so index 0 is the next one each time.
    auto drawn = ClipUtils::libraryClip("legenda_menu");
    while (drawn->numChildren() > 0) addChild(drawn->getChildAt(0));
    addedListener_ = addEventListener(rt::EventType::ADDED_TO_STAGE, [this](rt::Event& e) {
        // Only this object's own arrival counts, not that of a child.
        if (e.target != this) return;
        removeEventListener(addedListener_);
        layout();
    });
}

void LegendaMenu::layout() {
    // All six are hidden first; with four entries btn_5 and btn_6 stay so.
    for (int k = 1; k <= 6; ++k) {
        if (auto button = getChildByName("btn_" + std::to_string(k))) {
            button->visible = false;
            button->y = 0;
        }
    }
    auto first = getChildByName("btn_1");
    // A first button 60 high gives a step of 70, so the buttons stand at 90, 160, 230 and 300.
    const double step = first ? first->height() + 10 : 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        auto button = child<rt::MovieClip>("btn_" + std::to_string(i + 1));
        if (!button) continue;
        const Entry& entry = entries_[i];
        button->visible = true;
        button->y = 90 + step * static_cast<double>(i);
        ClipUtils::showFrame(ClipUtils::clipAt(button, "bg"), entry.bgFrame);
        ClipUtils::setText(button, "label_txt", entry.text);
        ClipUtils::showFrame(ClipUtils::clipAt(button, "icon_set"), entry.iconFrame);
        button->mouseChildren = false;
        button->addEventListener(rt::EventType::CLICK, [this, i](rt::Event&) { choose(i); });
    }
    if (auto background = getChildByName("bg"); background && first)
        background->setHeight(first->height() * (static_cast<double>(entries_.size()) + 1.5));
    if (Globals::myRoot && Globals::myRoot->sqlDb)
        Globals::myRoot->sqlDb->writePrefsValue("legendaVisualizzata", true);
}

void LegendaMenu::choose(size_t index) {
    Tormello* root = Globals::myRoot;
    if (!root || index >= entries_.size()) return;
    // Copied, because closing the popup may release this menu and its entries.
    const std::string section = entries_[index].section;
    root->closePopup();
    root->removeStaticMapBackground();
    if (section.empty())
        root->showMap();
    else
        root->goSection(nullptr, section);
}
