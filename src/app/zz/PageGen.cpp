/*
 * Builds the frame that content pages share and gives subclasses the tools to fill it. Joining the
 * stage runs init, which scales the library frame, fits it to the container, lays the snow band
 * and calls customInit last, when all of these exist. A page can then set its header and either
 * centre a clip or place it in a touch list under the header. Lengths inside bg are unscaled, so
 * screen sizes are divided by Globals::scaleFactor there, while the page's own children are placed
 * in screen units.
 */
#include "zz/PageGen.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"

PageGen::PageGen() {
    // Called from this constructor, customInit would run the empty base version instead of the
    // subclass's. The target test ignores events aimed at another object.
    addedListener_ = addEventListener(rt::EventType::ADDED_TO_STAGE, [this](rt::Event& e) {
        if (e.target == this) init();
    });
}

PageGen::~PageGen() = default;

rt::MovieClipPtr PageGen::header() const {
    return bg ? bg->child<rt::MovieClip>("header") : nullptr;
}

void PageGen::init() {
    removeEventListener(addedListener_);
    addedListener_ = 0;
    if (built_) return;
    built_ = true;
    const double sf = Globals::scaleFactor;

    bg = ClipUtils::libraryClip("pageGen_bg");
    bg->name = "bg";
    bg->setScale(sf);
    auto backdrop = bg->child<rt::DisplayObject>("bg");
    auto head = header();
    if (backdrop) {
        backdrop->setWidth(Globals::containerW / sf);
        backdrop->setHeight(Globals::containerH / sf);
    }
    if (auto headBg = ClipUtils::clipAt(head, "bg")) headBg->setWidth(Globals::containerW / sf);
    if (auto spacer = ClipUtils::clipAt(head, "spacer_header")) {
        spacer->y = 0;
        spacer->setWidth(Globals::containerW / sf);
    }
    placeIos7Gap();
    if (backdrop && head) backdrop->y = head->height();
    addChild(bg);

    snowFooter = ClipUtils::libraryClip("snow_background");
    snowFooter->name = "snowFooter";
    addChild(snowFooter);
    snowFooter->setScale(sf);
    Tormello* root = Globals::myRoot;
    const double navY = root && root->navbar ? root->navbar->y : Globals::containerH;
    // Half the band lies above the bar's top edge: with navY 900 and a height of 60, y becomes
    // 870.
    snowFooter->y = navY - snowFooter->height() / 2;
    if (snowFooter->width() < Globals::containerW) snowFooter->setWidth(Globals::containerW);

    hideBackButton();
    customInit();
}

void PageGen::setHeaderVisible(bool visible) {
    if (auto head = header()) head->visible = visible;
}

void PageGen::hideBackButton() {
    ClipUtils::hide(header(), "btn_back");
    if (auto title = ClipUtils::textAt(header(), "label_txt")) title->x = 13;
}

void PageGen::placeIos7Gap(const std::string& spacerFrame) {
    auto head = header();
    auto spacer = ClipUtils::clipAt(head, "spacer_header");
    if (!head) return;
    if (Globals::userOS == "ios" && Globals::userOSversion == "7") {
        head->y = Globals::ios7Ygap;
        if (spacer) {
            // The spacer sits inside the header, so this offset cancels the header's shift: with a
            // gap of 40, 40 down and 40 up leaves it at the frame's top. Both positions are
            // absolute, so a page can call this again with another spacer frame without moving the
            // header further.
            spacer->y = -Globals::ios7Ygap;
            spacer->visible = true;
            ClipUtils::showFrame(spacer, spacerFrame);
        }
    } else if (spacer) {
        spacer->y = 0;
        spacer->visible = false;
    }
}

void PageGen::setHeader(const std::string& title, double titleX, const std::string& iconFrame,
                        const std::string& bgFrame, bool backShown, bool nextShown) {
    auto head = header();
    if (auto label = ClipUtils::textAt(head, "label_txt")) {
        label->setText(title);
        label->x = titleX;
    }
    ClipUtils::showFrame(ClipUtils::clipAt(head, "icon_set"), iconFrame);
    ClipUtils::showFrame(ClipUtils::clipAt(head, "bg"), bgFrame);
    if (auto back = ClipUtils::clipAt(head, "btn_back")) back->visible = backShown;
    if (auto next = ClipUtils::clipAt(head, "btn_next")) next->visible = nextShown;
}

// The scale is set before the width is read. In a container 640 wide, content 400 wide on screen
// whose drawing starts at 10 with a scale of 2 gets x = 120 - 20 = 100, so its visible left edge
// is at 120.
void PageGen::centre(const rt::DisplayObjectPtr& content) {
    if (!content) return;
    content->setScale(Globals::scaleFactor);
    // Centred by what is drawn, which need not begin at the clip's origin.
    content->x =
        (Globals::containerW - content->width()) / 2 - content->localBounds().x * content->scaleX;
}

double PageGen::headerHeightOnScreen() const {
    auto head = header();
    return head ? head->height() * Globals::scaleFactor : 0;
}

void PageGen::makeList(const rt::DisplayObjectPtr& content) {
    Tormello* root = Globals::myRoot;
    const double navH = root ? root->getNavBarHeight() : 0;
    const double top = headerHeightOnScreen();
    // A container 960 high with a header of 100 and a bar of 90 leaves 770; a negative remainder
    // becomes 0.
    list = std::make_shared<rt::TouchList>(Globals::containerW,
                                           std::max(0.0, Globals::containerH - top - navH));
    list->name = "list";
    list->y = top;
    addChild(list);
    list->setContent(content);
}

void PageGen::backSlidesOut() {
    auto back = ClipUtils::clipAt(header(), "btn_back");
    if (!back) return;
    back->mouseChildren = false;
    back->addEventListener(rt::EventType::CLICK, [this](rt::Event&) {
        if (Globals::myRoot)
            Globals::myRoot->doSlidingTween(std::static_pointer_cast<PageGen>(self()), false);
    });
}
