/*
 * Puts the header and gap in place first, then hands makeList a container with the centred clip,
 * 40 scaled units down.
 */
#include "zz/ContattiFaq.h"

#include "zz/ClipUtils.h"
#include "zz/Globals.h"

void ContattiFaq::customInit() {
    setHeader("", 30, "contatti", "contatti", true, false);
    placeIos7Gap("contatti");
    auto container = std::make_shared<rt::Sprite>();
    container->name = "content";
    auto faq = ClipUtils::libraryClip("screen_faq");
    centre(faq);
    faq->y = 40 * Globals::scaleFactor;
    container->addChild(faq);
    makeList(container);
    backSlidesOut();
}
