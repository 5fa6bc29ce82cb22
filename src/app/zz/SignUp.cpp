/*
 * Builds the first-start wizard and leads the user through its two steps to the main screen.
 * startRegistration() lays out the fixed parts once, and showStep() then swaps the clip inside
 * formContainer, with the header's back button carrying the step it returns to. Both ways out of
 * the account step first make sure a province is stored, because isSignedUp() looks for that
 * value, and end in the root's initUI().
 */
#include "zz/SignUp.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"
#include "zz/InitConfig.h"
#include "zz/SqlDb.h"

SignUp::SignUp() {
    name = "signup";
}

// No root or no database counts as not signed up. A province still waiting for the bulk load to
// end counts as stored, since readUserData() looks through the deferred writes first.
bool SignUp::isSignedUp() const {
    Tormello* root = Globals::myRoot;
    return root && root->sqlDb && root->sqlDb->readUserData("provincia_id").has_value();
}

// Starts from an empty sprite, so a second call rebuilds the wizard instead of stacking another on
// top.
void SignUp::startRegistration() {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    form.placeholders.clear();
    removeChildren();
    const double w = Globals::containerW, h = Globals::containerH;

    // Bottom to top: a touch catcher, the backdrop, the snow band, the
    // form container and the header.
    auto catcher = std::make_shared<rt::Sprite>();
    catcher->name = "touch_catcher";
    // The fill is fully transparent, yet it gives the sprite an area the size of the page that
    // touches can hit.
    catcher->graphics().beginFill(0x000000, 0);
    catcher->graphics().drawRect(0, 0, w, h);
    catcher->graphics().endFill();
    addChild(catcher);

    auto backdrop = ClipUtils::libraryClip("Global_bg");
    addChild(backdrop);
    if (backdrop->width() > 0 && backdrop->height() > 0) {
        backdrop->setWidth(w);
        backdrop->setHeight(h);
    }

    auto snow = ClipUtils::libraryClip("snow_background");
    snow->setScale(Globals::scaleFactor);
    addChild(snow);
    // Read after scaling, so the real height counts: a band 200 high on a page of 960 gets y 860.
    // The width is stretched only if the band is too narrow.
    snow->y = h - snow->height() / 2;
    if (snow->width() < w) snow->setWidth(w);

    formContainer = std::make_shared<rt::Sprite>();
    formContainer->name = "formContainer";
    addChild(formContainer);

    header = ClipUtils::libraryClip("header_sections");
    header->name = "header";
    header->setScale(Globals::scaleFactor);
    addChild(header);
    ClipUtils::setText(header, "label_txt", "SKIP");
    ClipUtils::hide(header, "label_txt");
    ClipUtils::hide(header, "icon_set");
    ClipUtils::hide(header, "btn_back");
    ClipUtils::hide(header, "btn_next");
    ClipUtils::showFrame(ClipUtils::clipAt(header, "bg"), "ghost");
    auto spacer = ClipUtils::clipAt(header, "spacer_header");
    if (Globals::userOS == "ios" && Globals::userOSversion == "7") {
        Globals::ios7Ygap = 40;
        header->y = Globals::ios7Ygap;
        if (spacer) {
            spacer->y = -Globals::ios7Ygap;
            spacer->visible = true;
            ClipUtils::showFrame(spacer, "intro");
        }
    } else if (spacer) {
        spacer->y = 0;
        spacer->visible = false;
    }
    if (auto back = ClipUtils::clipAt(header, "btn_back")) {
        back->mouseChildren = false;
        // One listener serves every visit: the target is read from the button at the tap, with the
        // introduction as the default.
        back->addEventListener(rt::EventType::CLICK, [this](rt::Event& e) {
            auto* clip = dynamic_cast<rt::DisplayObject*>(e.currentTarget);
            if (clip) showStep(clip->prop<int>("back_id", STEP_INTRO));
        });
    }

    // Has to follow the layout above, as placeStep() fills formContainer and measures the header.
    showStep(STEP_INTRO);
    if (root->sqlDb) root->sqlDb->writePrefsValue("legendaVisualizzata", false);
}

// Centres the step in the space under the header, then lifts it a little. With a page of 960, a
// header ending at 100, a clip 400 high and a scale of 1, y is 100 + 230 - 20 = 310.
rt::MovieClipPtr SignUp::placeStep(const std::string& clipName) {
    formContainer->removeChildren();
    auto clip = ClipUtils::libraryClip(clipName);
    clip->setScale(Globals::scaleFactor);
    formContainer->addChild(clip);
    const double headerBottom = header ? header->y + header->height() : 0;
    clip->x = (Globals::containerW - clip->width()) / 2;
    clip->y = headerBottom + (Globals::containerH - headerBottom - clip->height()) / 2 -
              20 * Globals::scaleFactor;
    return clip;
}

// A step other than the two known ones changes nothing, and currentStep() keeps its value. The
// controls are wired again at each visit because placeStep() empties the container first.
void SignUp::showStep(int step) {
    Tormello* root = Globals::myRoot;
    auto back = ClipUtils::clipAt(header, "btn_back");
    if (step == STEP_INTRO) {
        step_ = step;
        auto intro = placeStep("step_intro_desc");
        ClipUtils::setText(intro, "btn_avanti/label_txt", "Prosegui");
        if (root)
            root->addHoverListener(ClipUtils::clipAt(intro, "btn_avanti"), "2",
                                   [this](rt::Event&) { showStep(STEP_ACCOUNT); });
        if (back) back->visible = false;
    } else if (step == STEP_ACCOUNT) {
        step_ = step;
        auto account = placeStep("registrazione_account_mc");
        form.attach(
            account, "Prosegui", [this] { registerUser(); }, [this] { goOnWithoutRegistering(); });
        if (back) {
            back->visible = true;
            back->setProp("back_id", STEP_INTRO);
        }
    }
}

// A missing value or "0" becomes "1"; a stored "12" stays.
void SignUp::ensureProvince() {
    Tormello* root = Globals::myRoot;
    if (!root || !root->sqlDb) return;
    auto stored = root->sqlDb->readUserData("provincia_id");
    if (!stored || *stored == "0") root->sqlDb->saveUserData("provincia_id", "1");
}

void SignUp::registerUser() {
    Tormello* root = Globals::myRoot;
    // The form is checked last, so a tap during a running request doesn't run the check again.
    if (!root || form.isSending() || !form.check()) return;
    ensureProvince();
    // The callback captures nothing of the wizard and looks the root up when it runs.
    form.registerAfterRefresh([] {
        if (Globals::myRoot) Globals::myRoot->initUI();
    });
}

// The form isn't checked, as nothing from it is sent; a registration under way blocks this path.
void SignUp::goOnWithoutRegistering() {
    Tormello* root = Globals::myRoot;
    if (!root || form.isSending()) return;
    ensureProvince();
    root->openLoadingPopup();
    // The update may finish after the wizard is gone; the weak pointer then turns the callback
    // into a no-op instead of keeping the wizard alive. While it runs, the locked pointer holds
    // the wizard through its removal from the parent.
    std::weak_ptr<SignUp> weak = std::static_pointer_cast<SignUp>(self());
    auto go = [weak] {
        auto self = weak.lock();
        Tormello* root = Globals::myRoot;
        if (!self || !root) return;
        if (auto* p = self->parent()) p->removeChild(self.get());
        root->initUI();
    };
    // Without a configuration loader there is nothing to wait for, and the main screen is built at
    // once.
    if (root->initConfig)
        root->initConfig->updateCatAndPoiList(go);
    else
        go();
}
