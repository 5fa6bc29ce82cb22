#include "zz/InfoMain.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/RatingPopup.h"
#include "zz/SqlDb.h"

InfoMain::InfoMain() {
    name = "InfoMain";
    entries_ = {
        {"A cosa serve l'app", "blue", 0},
        {"Consigli utili in caso di neve", "blue", 1},
        {"Credits", "blue", 2},
        {"Copertura servizio", "orange", 3},
    };
    Tormello* root = Globals::myRoot;
    const auto email = root && root->sqlDb ? root->sqlDb->readUserData("email") : std::nullopt;
    if (!email || email->empty()) entries_.push_back({"Registrati ora", "green", 5});
    entries_.push_back({"Versione " + Globals::release_version, "trasparent", 4});
    entries_.push_back({"Invia un commento", "blue", 7});
    // The app's own entry, after the menu's.
    entries_.push_back({"Le mie strade", "orange", 8});
}

void InfoMain::customInit() {
    setHeader("Informazioni utili in caso di neve", 30, "info", "info", false, false);
    placeIos7Gap("settings");

    auto menu = ClipUtils::libraryClip("screen_info");
    centre(menu);
    ClipUtils::hide(menu, "label2_txt");
    // An eighth entry gets a button like the seventh, one row below it.
    if (entries_.size() >= 8) {
        auto other = ClipUtils::libraryClip("screen_info");
        auto six = ClipUtils::clipAt(menu, "btn_6"), seven = ClipUtils::clipAt(other, "btn_7");
        if (six && seven) {
            other->removeChild(seven.get());
            seven->name = "btn_8";
            seven->y += seven->y - six->y;
            menu->addChild(seven);
        }
    }
    for (size_t k = 1; k <= 8; ++k) {
        auto button = ClipUtils::clipAt(menu, "btn_" + std::to_string(k));
        if (!button) continue;
        if (k > entries_.size()) {
            menu->removeChild(button.get());
            continue;
        }
        const Entry& entry = entries_[k - 1];
        button->visible = true;
        button->setProp("id", entry.item);
        ClipUtils::showFrame(button, entry.frame);
        ClipUtils::setText(button, "label_txt", entry.text);
        button->mouseChildren = false;
        const int item = entry.item;
        button->addEventListener(rt::EventType::CLICK, [this, item](rt::Event&) { onItem(item); });
    }
    if (auto spare = menu->getChildByName("btn_fake")) menu->removeChild(spare.get());
    makeList(menu);
}

void InfoMain::onItem(int item) {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    switch (item) {
        case 0:
            root->goSection(nullptr, "screen_scopo_app", nullptr, "", true);
            break;
        case 1:
            root->goSection(nullptr, "screen_diritti_doveri", nullptr, "", true);
            break;
        case 2:
            root->goSection(nullptr, "screen_credits", nullptr, "", true);
            break;
        case 3:
            root->goSection(nullptr, "mappa", nullptr, "", true);
            break;
        case 5:
            root->goSection(nullptr, "screen_signup", nullptr, "", true);
            break;
        case 7: {
            auto rating = std::make_shared<RatingPopup>();
            rating->setScale(Globals::scaleFactor);
            root->popupContainer->addChild(rating);
            break;
        }
        case 8:
            root->goSection(nullptr, "mie_strade", nullptr, "", true);
            break;
        default:
            break;  // the version entry does nothing
    }
}
