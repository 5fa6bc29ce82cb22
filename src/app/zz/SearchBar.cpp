#include "zz/SearchBar.h"

#include "Tormello.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/library/ClipLibrary.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"

SearchBar::SearchBar() {
    name = "toolbar";
    build();
}

void SearchBar::build() {
    if (built_) return;
    built_ = true;
    auto& library = rt::ClipLibrary::instance();
    searchToolbar = library.has("toolbar_mc") ? library.create("toolbar_mc") : std::make_shared<rt::MovieClip>();
    searchToolbar->name = "searchToolbar";
    addChild(searchToolbar);
    const double fullW = rt::Runtime::services().stage ? rt::Runtime::stage().fullScreenWidth() : Globals::containerW;
    const double ownW = searchToolbar->width();
    if (ownW > 0 && fullW > 0) searchToolbar->setScale(fullW / ownW);
    showLabel(default_srcTxt);
    if (auto cross = searchToolbar->getChildByName("btn_cross")) cross->visible = false;
    followme_btn = searchToolbar->child<rt::MovieClip>("followme_btn");
    if (followme_btn) {
        followme_btn->gotoAndStop(2);
        followme_btn->addEventListener(rt::EventType::CLICK, [](rt::Event& e) {
            if (Globals::myRoot) Globals::myRoot->toggleFollowMe(&e);
        });
    }
    if (auto spacer = searchToolbar->getChildByName("spacer_header")) spacer->visible = false;
}

void SearchBar::showLabel(const std::string& text) {
    label_ = text;
    if (auto field = searchToolbar->child<rt::TextField>("label_txt")) field->setText(text);
}

void SearchBar::resetLabelAndList() {
    showLabel(default_srcTxt);
    if (auto cross = searchToolbar->getChildByName("btn_cross")) cross->visible = false;
}

void SearchBar::setSearchfromMapInteraction(const std::string& text) {
    showLabel(text);
    if (auto cross = searchToolbar->getChildByName("btn_cross")) cross->visible = true;
}

std::string SearchBar::label() const { return label_; }
