#include "zz/ScreenSignUp.h"

#include "Tormello.h"
#include "runtime/events/EventTypes.h"
#include "zz/ClipUtils.h"
#include "zz/Globals.h"

void ScreenSignUp::customInit() {
    setHeader("", 30, "info", "info", true, false);
    if (auto back = ClipUtils::clipAt(header(), "btn_back")) {
        back->mouseChildren = false;
        back->addEventListener(rt::EventType::CLICK, [this](rt::Event&) { leave(); });
    }
    placeIos7Gap("settings");

    auto account = ClipUtils::libraryClip("registrazione_account_mc");
    centre(account);
    // Under the header where it is drawn (lower on iOS 7), with a margin.
    auto head = header();
    const double headerBottom = head ? head->getBounds(this).bottom() : headerHeightOnScreen();
    account->y = headerBottom + FORM_MARGIN * Globals::scaleFactor;
    addChild(account);
    // The navigation bar is away while this page shows: the snow lies on
    // the bottom of the screen, not where the bar's top would be.
    if (snowFooter) snowFooter->y = Globals::containerH - snowFooter->height();
    form.attach(
        account, "Indietro", [this] { registerUser(); }, [this] { leave(); });
}

void ScreenSignUp::leave() {
    Tormello* root = Globals::myRoot;
    // The page stays put while the form is sending.
    if (!root || form.isSending()) return;
    root->doSlidingTween(std::static_pointer_cast<PageGen>(self()), false,
                         [](const std::shared_ptr<PageGen>& page) {
                             if (auto screen = std::dynamic_pointer_cast<ScreenSignUp>(page))
                                 screen->restoreNavBar();
                         });
}

void ScreenSignUp::restoreNavBar() {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    root->showNavBar();
    root->removeMCFromContentContainer(self());
}

void ScreenSignUp::registerUser() {
    Tormello* root = Globals::myRoot;
    // check comes last, so the form is not checked without a root or during a send.
    if (!root || form.isSending() || !form.check()) return;
    // Unlike the wizard, the page leaves the stored province alone.
    form.registerAfterRefresh([] {
        // The root is looked up again here and in the click handler, since both run later; neither
        // captures the page.
        if (Tormello* root = Globals::myRoot)
            root->openOneButtonPopup(TXT_REGISTERED, std::string("OK"), false, [](rt::Event&) {
                if (Globals::myRoot) Globals::myRoot->goSection(nullptr, "mappa");
            });
    });
}
