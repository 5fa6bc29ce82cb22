#include "zz/OfflineMapNotice.h"

#include <algorithm>

#include "Tormello.h"
#include "gmaps/Map.h"
#include "runtime/display/TextField.h"
#include "runtime/library/ClipLibrary.h"
#include "zz/Globals.h"
#include "zz/InitConfig.h"
#include "zz/fresh/FreshTexts.h"

namespace {

constexpr double GAP = 24;         // between the title, the reason and the button
constexpr double DIMMED = 0.5;     // the button while the configuration is asked
constexpr double STRIP_SCALE = 0.6;  // the age strip over a stored map
constexpr double STRIP_PAD = 8;

rt::TextFieldPtr textIn(const rt::MovieClipPtr& clip, const std::string& path) {
    return clip ? std::dynamic_pointer_cast<rt::TextField>(clip->findByPath(path)) : nullptr;
}

// The picture, the title, the reason and the button one under the other,
// the whole centred in the area.
void layOut(const rt::MovieClipPtr& clip, const rt::Rect& area) {
    auto cont = clip->child<rt::DisplayObjectContainer>("cont_mc");
    if (!cont) return;
    double y = 0;
    for (const char* name : {"icon", "title_txt", "desc_txt", "retry_btn"}) {
        auto part = cont->getChildByName(name);
        if (!part) continue;
        part->y = y;
        y += part->height() + GAP;
    }
    cont->setScale(Globals::scaleFactor);
    cont->x = (area.width - cont->width()) / 2;
    cont->y = std::max(0.0, (area.height - cont->height()) / 2);
}

}  // namespace

rt::MovieClipPtr OfflineMapNotice::makeClip(const rt::Rect& area) {
    auto& library = rt::ClipLibrary::instance();
    if (!library.has("map_offline_mc")) return nullptr;
    clip_ = library.create("map_offline_mc");
    clip_->name = "map_offline_mc";
    clip_->x = area.x;
    clip_->y = area.y;
    area_ = area;
    if (auto label = textIn(clip_, "cont_mc/retry_btn/label_txt")) label->setText(TXT_RETRY);
    if (auto button = clip_->findByPath("cont_mc/retry_btn"))
        shell_.addHoverListener(button, "2", [this](rt::Event&) { retry(); });
    return clip_;
}

void OfflineMapNotice::show(const rt::Rect& area) {
    if (!makeClip(area)) return;
    if (auto bg = clip_->getChildByName("bg")) {
        bg->setWidth(area.width);
        bg->setHeight(area.height);
    }
    if (auto title = textIn(clip_, "cont_mc/title_txt")) title->setText(TXT_TITLE);
    if (auto why = textIn(clip_, "cont_mc/desc_txt")) why->setText(TXT_WHY);
    layOut(clip_, area);

    // The page is not there: the web view stays off the screen, where it
    // would cover this with an empty page.
    if (auto map = shell_.gmap) {
        map->holdOffPage = true;
        map->hideStageWebView();
        map->addChild(clip_);
    } else if (shell_.contentContainer) {
        shell_.contentContainer->addChild(clip_);
    }
}

void OfflineMapNotice::showOverStoredMap(const rt::Rect& area, const rt::Date& rowsAt) {
    overStoredMap_ = true;
    strip(area, rowsAt);
}

void OfflineMapNotice::showOverLiveMap(const rt::Rect& area, const rt::Date& lastAnswerAt) {
    if (isOverLiveMap()) return;
    overLiveMap_ = true;
    strip(area, lastAnswerAt);
}

void OfflineMapNotice::serviceAnswered() {
    if (!overLiveMap_) return;
    overLiveMap_ = false;
    if (asking_) asked();
    hide();
    if (auto map = shell_.gmap) map->setViewport(area_);
}

void OfflineMapNotice::serviceFailed() {
    if (overLiveMap_ && asking_) asked();
}

// A "Riprova" is answered: the button and the spinner as before.
void OfflineMapNotice::asked() {
    asking_ = false;
    shell_.removeSpinner();
    if (auto button = clip_ ? clip_->findByPath("cont_mc/retry_btn") : nullptr) button->alpha = 1;
}

void OfflineMapNotice::strip(const rt::Rect& area, const rt::Date& rowsAt) {
    if (!makeClip(area)) return;
    auto cont = clip_->child<rt::DisplayObjectContainer>("cont_mc");
    auto title = textIn(clip_, "cont_mc/title_txt");
    auto button = clip_->findByPath("cont_mc/retry_btn");
    if (title) title->setText(FreshTexts::lastKnown(rowsAt, rt::Date::now()));
    for (const char* name : {"icon", "desc_txt"})
        if (auto part = cont ? cont->getChildByName(name) : nullptr) part->visible = false;
    // The age and the button on one line, smaller than the notice's.
    double lineH = 0;
    if (title) {
        // One line, as wide as the age needs.
        title->wordWrap = false;
        title->multiline = false;
        title->setAutoSize(rt::TextAutoSize::Left);
        title->x = 0;
        lineH = title->height();
    }
    if (button) {
        button->x = (title ? title->textWidth() : 0) + GAP;
        lineH = std::max(lineH, button->height());
        button->y = 0;
        if (title) title->y = (button->height() - title->height()) / 2;
    }
    if (title && !button) title->y = 0;
    // A long date shrinks the line rather than leave the screen.
    const double lineW = button ? button->x + button->width() : (title ? title->width() : 0);
    double scale = Globals::scaleFactor * STRIP_SCALE;
    if (lineW > 0) scale = std::min(scale, area.width / (lineW + 2 * STRIP_PAD));
    const double stripH = (lineH + 2 * STRIP_PAD) * scale;
    if (cont) {
        cont->setScale(scale);
        cont->x = STRIP_PAD * scale;
        cont->y = STRIP_PAD * scale;
    }
    if (auto bg = clip_->getChildByName("bg")) {
        bg->setWidth(area.width);
        bg->setHeight(stripH);
    }
    if (auto map = shell_.gmap) {
        map->setViewport({area.x, area.y + stripH, area.width, std::max(0.0, area.height - stripH)});
        map->addChild(clip_);
    } else if (shell_.contentContainer) {
        shell_.contentContainer->addChild(clip_);
    }
}

void OfflineMapNotice::retry() {
    if (asking_ || (!overLiveMap_ && !shell_.initConfig)) return;
    asking_ = true;
    if (auto button = clip_ ? clip_->findByPath("cont_mc/retry_btn") : nullptr) button->alpha = DIMMED;
    shell_.addSpinner();
    // The live map needs no configuration: the service's answer is enough.
    if (overLiveMap_) {
        shell_.CallKalvetWS();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    shell_.initConfig->retry([this, alive](bool ok) {
        if (!alive.expired()) answered(ok);
    });
}

void OfflineMapNotice::answered(bool ok) {
    asking_ = false;
    shell_.removeSpinner();
    if (auto button = clip_ ? clip_->findByPath("cont_mc/retry_btn") : nullptr) button->alpha = 1;
    if (!ok) {
        if (overStoredMap_) return;  // the stored map stays, with its age
        if (auto why = textIn(clip_, "cont_mc/desc_txt")) why->setText(TXT_STILL);
        if (clip_) layOut(clip_, area_);
        return;
    }
    hide();
    shell_.CallKalvetWS();
    auto map = shell_.gmap;
    if (!map) return;
    map->holdOffPage = false;
    if (overStoredMap_) {
        overStoredMap_ = false;
        map->useLivePage();
        map->setViewport(area_);
    }
    shell_.keepRoadRows();
    // A page that never loaded brings its ready event, which makes the map
    // live; one that did is loaded again as after a visit to the provider.
    if (shell_.mapIsReady) {
        shell_.reloadMap();
        if (shell_.popupsOnScreen() == 0) map->hideMapBitmap();
    } else {
        map->loadMapHTML();
    }
}

void OfflineMapNotice::hide() {
    if (clip_ && clip_->parent()) clip_->parent()->removeChild(clip_.get());
}
