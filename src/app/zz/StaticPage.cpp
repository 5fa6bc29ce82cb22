/*
 * Puts one library clip into a page: the header is set first, then the centred clip, with a spacer
 * under it when asked for, goes into a container that makeList receives last.
 */
#include "zz/StaticPage.h"

#include "zz/ClipUtils.h"
#include "zz/Globals.h"

StaticPage::StaticPage(std::string clipName, Title title, Spacer spacer)
    : clipName_(std::move(clipName)), title_(title), spacer_(spacer) {}

void StaticPage::customInit() {
    auto head = header();
    // Read before setHeader, which takes the title as an argument; a header without this field
    // gives an empty title.
    const std::string drawn =
        ClipUtils::textAt(head, "label_txt") ? ClipUtils::textAt(head, "label_txt")->text() : "";
    setHeader(title_ == Title::Empty ? "" : drawn, 60, "info", "info", true, false);
    placeIos7Gap("settings");

    auto container = std::make_shared<rt::Sprite>();
    container->name = "content";
    auto content = ClipUtils::libraryClip(clipName_);
    centre(content);
    container->addChild(content);
    if (spacer_ == Spacer::Below) {
        auto spacer = ClipUtils::libraryClip("fake_mc");
        spacer->setScale(Globals::scaleFactor);
        spacer->y = content->y + content->height();
        container->addChild(spacer);
    }
    makeList(container);
    backSlidesOut();
}
