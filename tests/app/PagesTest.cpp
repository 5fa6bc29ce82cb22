// The content pages: the frame every page shares, the info menu, the
// contacts page and its call, mail and Facebook links, the FAQ and the
// static pages.
#include <map>

#include "AppFixture.h"
#include "runtime/ui/TouchList.h"
#include "zz/ClipUtils.h"
#include "zz/Contatti.h"
#include "zz/ContattiFaq.h"
#include "zz/InfoMain.h"
#include "zz/PageGen.h"
#include "zz/RatingPopup.h"
#include "zz/ScreenCredits.h"
#include "zz/ScreenDirittiDoveri.h"
#include "zz/ScreenScopoApp.h"
#include "zz/ScreenSignUp.h"

namespace {

// Tests choose the screen size, device or provinces first, then call mainScreen(), and only then
// show a page, so that both the app and the page are built with those values.
class PagesTest : public AppFixture {
  protected:
    // Leaves the app past sign-up with no popup open. Tests that expect popupCount() to be exactly
    // 1 after a tap, or popup() to be the one just opened, depend on that.
    void mainScreen() {
        startApp();
        signUp();
        root->checkFacebook();
        root->closePopup();
    }
    // A page added to the content layer, as the navigation adds it.
    template <class Page>
    std::shared_ptr<Page> show() {
        // A page builds its frame, header and list when it reaches the display, so these can be
        // used only after addChild. The page stays in the container until a test removes it;
        // several can lie on top of each other.
        auto page = std::make_shared<Page>();
        root->contentContainer->addChild(page);
        return page;
    }
    // Gives null when the start is no container, the path leads nowhere or the child is not a
    // MovieClip. Tests use that null to check that a button is absent.
    static rt::MovieClipPtr in(const rt::DisplayObjectPtr& from, const std::string& path) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        return c ? std::dynamic_pointer_cast<rt::MovieClip>(c->findByPath(path)) : nullptr;
    }
    // A missing field yields a marker with its path, not an empty string. Checks that expect ""
    // therefore fail when the field is gone, and the message says which one.
    static std::string textIn(const rt::DisplayObjectPtr& from, const std::string& path) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(from);
        auto t = c ? std::dynamic_pointer_cast<rt::TextField>(c->findByPath(path)) : nullptr;
        return t ? t->text() : "<no field " + path + ">";
    }
    // Index 0 is the lowest popup; the newest is at popupCount() - 1.
    rt::DisplayObjectPtr popup(int i = 0) const { return root->popupContainer->getChildAt(i); }
    // The links handed to the test URL service, in order. The list grows through a test, so an
    // expected value has to hold every link opened so far.
    std::vector<std::string>& opened() { return services().urls().opened; }
};

TEST_F(PagesTest, FrameCoversTheContentAreaWithTheBandOnTheBar) {
    screenW = 480;
    screenH = 800;
    mainScreen();
    // Made by hand instead of with show(), to look at the page before it is added.
    auto page = std::make_shared<PageGen>();
    EXPECT_FALSE(page->frame()) << "nothing is built before the page reaches the display";
    root->contentContainer->addChild(page);
    ASSERT_TRUE(page->frame());
    // Children of the frame are measured in unscaled units, so container sizes are divided by the
    // factor: at 0.75, for instance, 480 pixels are 640 units. The band is measured in container
    // units and is multiplied by it instead.
    const double sf = Globals::scaleFactor;
    auto backdrop = page->frame()->getChildByName("bg");
    EXPECT_NEAR(backdrop->width(), Globals::containerW / sf, 1e-9);
    EXPECT_NEAR(backdrop->height(), Globals::containerH / sf, 1e-9);
    EXPECT_NEAR(backdrop->y, page->header()->height(), 1e-9)
        << "the backdrop begins under the header";
    EXPECT_NEAR(in(page->header(), "bg")->width(), Globals::containerW / sf, 1e-9);
    auto spacer = in(page->header(), "spacer_header");
    EXPECT_FALSE(spacer->visible);
    EXPECT_EQ(spacer->y, 0);
    EXPECT_EQ(page->header()->y, 0);
    // The band's middle on the bar's top edge, above the backdrop.
    EXPECT_NEAR(page->snow()->y + page->snow()->height() / 2, root->navbar->y, 1e-9);
    EXPECT_GT(page->getChildIndex(page->snow().get()), page->getChildIndex(page->frame().get()));
    EXPECT_NEAR(page->snow()->width(), 640 * sf, 1e-9)
        << "no stretching on a screen as wide as the band";
    // The base page hides its back arrow and moves the title.
    EXPECT_FALSE(in(page->header(), "btn_back")->visible);
    EXPECT_EQ(page->header()->findByPath("label_txt")->x, 13);
    EXPECT_FALSE(page->touchList()) << "the base makes no list";
}

TEST_F(PagesTest, HeaderAndBackdropSpanTheScreenWhateverItsShape) {
    struct Case {
        int w, h;
        double ownWidth;  // in the page's own units: the screen width over the scale
    };
    // At 480 the artwork's own 640 already fits; at 768 by 1024 the scale
    // follows the height and the header must be stretched to 720.
    for (const Case c : {Case{480, 800, 640}, Case{768, 1024, 720}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TearDown();
        SetUp();
        screenW = c.w;
        screenH = c.h;
        mainScreen();
        auto page = show<PageGen>();
        auto headBg = in(page->header(), "bg");
        auto backdrop = page->frame()->getChildByName("bg");
        auto spacer = in(page->header(), "spacer_header");
        ASSERT_TRUE(headBg && backdrop && spacer);
        for (const rt::DisplayObjectPtr& part : {rt::DisplayObjectPtr(headBg), backdrop,
                                                 rt::DisplayObjectPtr(spacer)}) {
            SCOPED_TRACE(part->name);
            EXPECT_NEAR(part->width(), c.ownWidth, 1e-9);
            EXPECT_NEAR(part->getBounds(nullptr).width, c.w, 1e-9) << "as wide as the screen";
        }
    }
}

TEST_F(PagesTest, BandStretchedOnAWideScreen) {
    screenW = 1280;
    screenH = 960;
    mainScreen();
    // On this screen the width has to follow the container and no longer 640 times the scale
    // factor, as in the test above.
    auto page = show<PageGen>();
    EXPECT_NEAR(page->snow()->width(), Globals::containerW, 1e-9);
}

TEST_F(PagesTest, Ios7GapOnEveryPage) {
    // Set before the app starts, so that it comes up as an iOS 7 device.
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    mainScreen();
    // The three pages are created in the order written and stay in the container together. Each is
    // examined through its own pointer, so it does not matter that one covers another.
    for (auto page : std::vector<std::shared_ptr<PageGen>>{show<InfoMain>(), show<Contatti>(),
                                                           show<ScreenCredits>()}) {
        SCOPED_TRACE(page->name);
        // The header moves down by 40 units and its spacer sits at -40 inside it, so the spacer
        // begins at 0 and fills the gap above the header.
        EXPECT_EQ(page->header()->y, 40);
        auto spacer = in(page->header(), "spacer_header");
        EXPECT_TRUE(spacer->visible);
        EXPECT_EQ(spacer->y, -40);
        EXPECT_EQ(spacer->currentLabel(), page->name == "Contatti" ? "contatti" : "settings");
        // The list starts under the header, gap included.
        EXPECT_NEAR(page->touchList()->y, page->header()->height() * Globals::scaleFactor, 1e-9);
    }
}

TEST_F(PagesTest, ListFillsFromTheHeaderToTheBar) {
    mainScreen();
    auto page = show<InfoMain>();
    auto list = page->touchList();
    ASSERT_TRUE(list);
    // The header's height is in unscaled units and the list is placed in container units, hence
    // the factor. Top, list height and bar height must add up to containerH, with no gap or
    // overlap.
    const double top = page->header()->height() * Globals::scaleFactor;
    EXPECT_NEAR(list->y, top, 1e-9);
    EXPECT_NEAR(list->listHeight(), Globals::containerH - top - root->getNavBarHeight(), 1e-9);
    EXPECT_NEAR(list->listWidth(), Globals::containerW, 1e-9);
}

TEST_F(PagesTest, HeaderHiddenAndShown) {
    mainScreen();
    auto page = show<ContattiFaq>();
    // The header can be hidden while the page stays up; tapping the back arrow does this for the
    // length of the slide.
    page->setHeaderVisible(false);
    EXPECT_FALSE(page->header()->visible);
    page->setHeaderVisible(true);
    EXPECT_TRUE(page->header()->visible);
}

TEST_F(PagesTest, InfoMenuOffersSignUpOnlyWithoutAStoredEmail) {
    mainScreen();
    struct Case {
        const char* email;
        std::vector<std::string> texts;
    };
    const std::string version = "Versione " + Globals::release_version;
    ASSERT_EQ(version, "Versione 4.8.0") << "the package's version";
    const Case cases[] = {
        {nullptr,
         {"A cosa serve l'app", "Consigli utili in caso di neve", "Credits", "Copertura servizio",
          "Registrati ora", version, "Invia un commento", "Le mie strade"}},
        {"anna@example.it",
         {"A cosa serve l'app", "Consigli utili in caso di neve", "Credits", "Copertura servizio",
          version, "Invia un commento", "Le mie strade"}},
    };
    for (const auto& c : cases) {
        if (c.email) root->sqlDb->saveUserData("email", c.email);
        auto page = show<InfoMain>();
        auto menu = page->touchList()->content();
        std::vector<std::string> texts;
        // The saved streets' entry follows the menu's own.
        for (int k = 1; k <= 8; ++k) {
            auto button = in(menu, "btn_" + std::to_string(k));
            if (!button) continue;
            EXPECT_TRUE(button->visible);
            EXPECT_FALSE(button->mouseChildren);
            texts.push_back(textIn(button, "label_txt"));
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_FALSE(in(menu, "btn_fake"));
        EXPECT_FALSE(std::dynamic_pointer_cast<rt::DisplayObjectContainer>(menu)
                         ->getChildByName("label2_txt")
                         ->visible);
        EXPECT_EQ(in(menu, "btn_4")->currentLabel(), "orange");
        const int signUpAt = c.email ? 0 : 5;
        if (signUpAt) EXPECT_EQ(in(menu, "btn_5")->currentLabel(), "green");
        EXPECT_EQ(in(menu, "btn_" + std::to_string(c.email ? 5 : 6))->currentLabel(), "trasparent");
        EXPECT_EQ(textIn(page->header(), "label_txt"), "Informazioni utili in caso di neve");
        EXPECT_EQ(page->header()->findByPath("label_txt")->x, 30);
        EXPECT_FALSE(in(page->header(), "btn_back")->visible);
        EXPECT_FALSE(in(page->header(), "btn_next")->visible);
        root->contentContainer->removeChild(page.get());
    }
}

TEST_F(PagesTest, InfoMenuActions) {
    mainScreen();
    struct Case {
        const char* text;
        const char* section;
    };
    const Case cases[] = {
        {"A cosa serve l'app", "Scopo app"},
        {"Consigli utili in caso di neve", "DirittiDoveri"},
        {"Credits", "credits"},
        {"Registrati ora", "screen_signup"},
        {"Copertura servizio", "mappa"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Put back in each round, so that a section left by the previous tap cannot pass for the
        // result of this one.
        root->currentSection = "Info";
        auto page = show<InfoMain>();
        auto menu = page->touchList()->content();
        // Buttons are found by text, not by number. If none matches, nothing is tapped, the
        // section stays "Info" and the check below fails. The local pointers keep this menu alive
        // while the tap changes sections.
        for (int k = 1; k <= 7; ++k)
            if (auto b = in(menu, "btn_" + std::to_string(k));
                b && textIn(b, "label_txt") == c.text)
                tap(b);
        EXPECT_EQ(root->currentSection, c.section);
        root->contentContainer->removeChild(page.get());
    }
    // The version does nothing.
    root->currentSection = "Info";
    auto page = show<InfoMain>();
    // Counted here rather than taken as zero, because the sections opened above may have left
    // popups behind.
    const int popupsBefore = root->popupCount();
    tap(in(page->touchList()->content(), "btn_6"));
    EXPECT_EQ(root->currentSection, "Info");
    EXPECT_EQ(root->popupCount(), popupsBefore);
    // The comment opens the rating form over everything, scaled.
    page->touchList()->setScrollPosition(page->touchList()->maxScroll());
    // Being the last entry, this button may lie below the visible part of the list, where a tap
    // would not reach it; hence the scroll to the end first.
    tap(in(page->touchList()->content(), "btn_7"));
    ASSERT_EQ(root->popupCount(), popupsBefore + 1);
    // The cast proves that the topmost popup is the rating form and not just any popup.
    auto rating = std::dynamic_pointer_cast<RatingPopup>(popup(root->popupCount() - 1));
    ASSERT_TRUE(rating);
    EXPECT_DOUBLE_EQ(rating->scaleX, Globals::scaleFactor);
}

TEST_F(PagesTest, ContactsButtonsAndHoursOfTheSelectedProvince) {
    setProvinces(
        R"(<p id="1"><callCenterText>Uno</callCenterText></p>)"
        R"(<p id="2"><callCenterText><![CDATA[ Aperto dalle <b>9</b> alle 18 ]]></callCenterText></p>)");
    mainScreen();
    // Chosen before show(), because the page takes its hours while it is being built.
    Globals::provinciaSelectedId = 2;
    auto page = show<Contatti>();
    auto clip = in(page->touchList()->content(), "screen_contatti");
    ASSERT_TRUE(clip);
    // The markup and the outer spaces of the CDATA text are gone, and the second entry is used,
    // not the first.
    EXPECT_EQ(textIn(clip, "label_txt"), "Aperto dalle 9 alle 18");
    EXPECT_EQ(textIn(clip, "btn_1/label_txt"), "Indicazioni utili");
    EXPECT_EQ(textIn(clip, "btn_2/label_txt"), "Chiama il numero verde");
    EXPECT_EQ(textIn(clip, "btn_3/label_txt"), "Seguici su Facebook");
    EXPECT_EQ(textIn(clip, "btn_4/label_txt"), "Inviaci una mail");
    EXPECT_EQ(in(clip, "btn_1/icons")->currentFrame(), 1);
    EXPECT_EQ(in(clip, "btn_3/icons")->currentFrame(), 3);
    EXPECT_EQ(in(clip, "btn_4/icons")->currentFrame(), 4);
    // The call button is the exception: it shows no icon and has its own second frame, while the
    // icon frames of the others match their button numbers.
    EXPECT_FALSE(in(clip, "btn_2/icons")->visible);
    EXPECT_EQ(in(clip, "btn_2")->currentFrame(), 2);
    // The footer number is filled in although it is hidden.
    EXPECT_FALSE(in(clip, "btn_number_footer")->visible);
    EXPECT_EQ(textIn(clip, "btn_number_footer/txt_callcenter_number"), Globals::callCenterNumber);
    EXPECT_EQ(textIn(page->header(), "label_txt"), "Contatti in caso di neve");
    EXPECT_EQ(in(page->header(), "icon_set")->currentLabel(), "contatti");
    EXPECT_EQ(in(page->header(), "bg")->currentLabel(), "contatti");
    // A spacer under the clip lets the list run a little past it.
    auto content =
        std::dynamic_pointer_cast<rt::DisplayObjectContainer>(page->touchList()->content());
    ASSERT_EQ(content->numChildren(), 2);
    EXPECT_NEAR(content->getChildAt(1)->y, clip->y + clip->height(), 1e-9);
}

TEST_F(PagesTest, HoursStayAsDrawnWithoutAProvinceEntry) {
    setProvinces(R"(<p id="1"><callCenterText>Uno</callCenterText></p>)");
    mainScreen();
    // No entry has the id 9. The page must then leave the field alone and not fall back to the
    // text of province 1.
    Globals::provinciaSelectedId = 9;
    auto page = show<Contatti>();
    // Compared with a fresh copy of the library clip, so the test need not repeat the text drawn
    // there.
    auto drawn = ClipUtils::textAt(ClipUtils::libraryClip("screen_contatti"), "label_txt")->text();
    EXPECT_EQ(textIn(in(page->touchList()->content(), "screen_contatti"), "label_txt"), drawn);
}

TEST_F(PagesTest, CallAsksFirstThenHandsTheNumberToThePhone) {
    mainScreen();
    // The spaces matter: the question shows the number as written, while the link drops them and
    // becomes tel:800123456.
    Globals::callCenterNumber = "800 123 456";
    auto page = show<Contatti>();
    auto clip = in(page->touchList()->content(), "screen_contatti");
    tap(in(clip, "btn_2"));
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_EQ(textIn(popup(), "cont_mc/title_txt"),
              "Il 800 123 456 è attivo solo in occasione di precipitazioni nevose che prevedano la "
              "partenza dei "
              "servizi di spalatura.");
    EXPECT_EQ(textIn(popup(), "cont_mc/ok_btn/label_txt"), "Chiama");
    EXPECT_EQ(textIn(popup(), "cont_mc/annulla_btn/label_txt"), "Annulla");
    // Cancelling comes first, while the list of opened links is still empty. The single link at
    // the end then belongs to the second popup.
    tap(in(popup(), "cont_mc/annulla_btn"));
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_TRUE(opened().empty()) << "no call without Chiama";
    tap(in(clip, "btn_2"));
    tap(in(popup(), "cont_mc/ok_btn"));
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(opened(), std::vector<std::string>{"tel:800123456"});
}

TEST_F(PagesTest, MailAndFacebookOpenOutside) {
    mainScreen();
    Globals::callCenterEmail = "neve@comune.example";
    Globals::facebookOfficialPage = "https://www.facebook.com/neve.example";
    auto page = show<Contatti>();
    auto clip = in(page->touchList()->content(), "screen_contatti");
    // Mail is tapped before Facebook, and the expected list has the same order.
    tap(in(clip, "btn_4"));
    tap(in(clip, "btn_3"));
    EXPECT_EQ(opened(),
              (std::vector<std::string>{"mailto:neve@comune.example?subject=Da App Tormello",
                                        "https://www.facebook.com/neve.example"}));
    // This button stays inside the app: it changes the section and opens no link.
    tap(in(clip, "btn_1"));
    EXPECT_EQ(root->currentSection, "faq");
}

TEST_F(PagesTest, FaqSitsBelowTheTopOfTheList) {
    mainScreen();
    auto page = show<ContattiFaq>();
    auto faq = in(page->touchList()->content(), "screen_faq");
    ASSERT_TRUE(faq);
    EXPECT_NEAR(faq->y, 40 * Globals::scaleFactor, 1e-9);
    // Bounds in the parent's coordinates, since the drawing need not begin at the clip's own
    // origin. With a container of 640 and a drawing of 600, the left edge must be at 20, whatever
    // faq->x says.
    const rt::Rect drawn = faq->getBounds(faq->parent());
    EXPECT_NEAR(drawn.x, (Globals::containerW - drawn.width) / 2, 1e-9)
        << "centred by what is drawn";
    EXPECT_TRUE(in(page->header(), "btn_back")->visible);
    EXPECT_FALSE(in(page->header(), "btn_next")->visible);
    EXPECT_EQ(textIn(page->header(), "label_txt"), "");
}

TEST_F(PagesTest, StaticPagesFrameTheirClip) {
    mainScreen();
    struct Case {
        std::shared_ptr<PageGen> page;
        const char* clip;
        // Whether a second child follows the clip in the list to lengthen the scroll range.
        bool spacer;
    };
    const Case cases[] = {
        {show<ScreenScopoApp>(), "screen_scopo_app", true},
        {show<ScreenDirittiDoveri>(), "screen_diritti_doveri", false},
        {show<ScreenCredits>(), "screen_credits", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        auto content =
            std::dynamic_pointer_cast<rt::DisplayObjectContainer>(c.page->touchList()->content());
        auto clip = content->getChildByName(c.clip);
        ASSERT_TRUE(clip);
        EXPECT_DOUBLE_EQ(clip->scaleX, Globals::scaleFactor);
        const rt::Rect drawn = clip->getBounds(clip->parent());
        EXPECT_NEAR(drawn.x, (Globals::containerW - drawn.width) / 2, 1e-9);
        // With the spacer the list holds two children, the clip and the spacer right below it;
        // without it, the clip alone.
        EXPECT_EQ(content->numChildren(), c.spacer ? 2 : 1);
        if (c.spacer) EXPECT_NEAR(content->getChildAt(1)->y, clip->y + clip->height(), 1e-9);
        EXPECT_EQ(textIn(c.page->header(), "label_txt"), "");
        // The title field stands further right here, where the back arrow is visible, than on the
        // base page (13) and the info menu (30), where it is hidden.
        EXPECT_EQ(c.page->header()->findByPath("label_txt")->x, 60);
        EXPECT_TRUE(in(c.page->header(), "btn_back")->visible);
        EXPECT_FALSE(in(c.page->header(), "btn_next")->visible);
        EXPECT_EQ(in(c.page->header(), "icon_set")->currentLabel(), "info");
        // The text is longer than the screen: it scrolls.
        EXPECT_GT(c.page->touchList()->maxScroll(), 0);
    }
}

}  // namespace

namespace {

// Goes through goSection() instead of show(), so root holds the pages and the slides run as in the
// app. Time passes through advance(), which lets a test stop at a given millisecond of a slide.
class PageSlidesTest : public PagesTest {};

TEST_F(PageSlidesTest, FaqBackArrowUncoversTheSameContactsPage) {
    mainScreen();
    root->goSection(nullptr, "contatti");
    // Kept to compare later: the same pointer after the slide shows that root did not build a
    // second contacts page.
    auto contacts = root->screenContatti;
    ASSERT_TRUE(contacts);
    root->goSection(nullptr, "contattifaq", nullptr, "", true);
    auto faq = root->screenContattiFaq;
    // The slide in takes 400 ms; the page must be at rest at x 0 before the arrow is tapped.
    advance(400);
    ASSERT_EQ(faq->x, 0);
    tap(ClipUtils::clipAt(faq->header(), "btn_back"));
    EXPECT_FALSE(faq->header()->visible) << "the header hides for the slide";
    // 399 ms and then 1 ms pin the removal to the end of the slide: the page is still in the
    // container just before it and gone right at it.
    advance(399);
    EXPECT_EQ(faq->parent(), root->contentContainer.get());
    advance(1);
    // The local pointer keeps the page alive after its removal, so its parent can still be read.
    EXPECT_EQ(faq->parent(), nullptr);
    EXPECT_EQ(root->screenContatti, contacts);
    EXPECT_EQ(contacts->parent(), root->contentContainer.get()) << "not rebuilt, only uncovered";
}

TEST_F(PageSlidesTest, UsefulTipsSlideTheFaqInOverTheContactsPage) {
    mainScreen();
    tap(clip("navbarContainer/navbar/bottom/btn_3"));
    auto contacts = root->screenContatti;
    ASSERT_TRUE(contacts);
    advance(400);
    tap(in(contacts->touchList()->content(), "screen_contatti/btn_1"));
    auto faq = root->screenContattiFaq;
    ASSERT_TRUE(faq);
    EXPECT_EQ(root->currentSection, "faq");
    auto* content = root->contentContainer.get();
    ASSERT_EQ(faq->parent(), content);
    EXPECT_EQ(contacts->parent(), content) << "the contacts page stays under the FAQ";
    EXPECT_GT(content->getChildIndex(faq.get()), content->getChildIndex(contacts.get()));
    EXPECT_DOUBLE_EQ(faq->x, Globals::containerW) << "it starts one screen to the right";
    EXPECT_DOUBLE_EQ(contacts->x, 0);
    EXPECT_FALSE(faq->header()->visible);
    advance(399);
    EXPECT_GT(faq->x, 0);
    EXPECT_LT(faq->x, Globals::containerW);
    EXPECT_FALSE(faq->header()->visible) << "no header while it slides";
    advance(1);
    EXPECT_DOUBLE_EQ(faq->x, 0);
    EXPECT_TRUE(faq->header()->visible);
    EXPECT_EQ(contacts->parent(), content);
    EXPECT_EQ(clip("navbarContainer/navbar/bottom/btn_3")->currentFrame(), 2);
}

TEST_F(PageSlidesTest, StaticPagesSlideBackToTheInfoMenu) {
    mainScreen();
    root->goSection(nullptr, "info");
    auto info = root->screenInfo;
    for (const char* key : {"screen_scopo_app", "screen_diritti_doveri", "screen_credits"}) {
        SCOPED_TRACE(key);
        root->goSection(nullptr, key, nullptr, "", true);
        // Built anew in each round, after goSection(), because the map copies the pointers. Made
        // before the loop, it would not see the pages created in it.
        const std::map<std::string, std::shared_ptr<PageGen>> made = {
            {"screen_scopo_app", root->screenScopoApp},
            {"screen_diritti_doveri", root->screenDirittiDoveri},
            {"screen_credits", root->screenCredits}};
        auto page = made.at(key);
        ASSERT_TRUE(page);
        advance(400);
        tap(ClipUtils::clipAt(page->header(), "btn_back"));
        advance(400);
        EXPECT_EQ(page->parent(), nullptr);
        // The info menu has to stay in the container through all three rounds, under each page
        // that slides over it.
        EXPECT_EQ(info->parent(), root->contentContainer.get());
    }
}

TEST_F(PageSlidesTest, SignUpPageLeavesWithTheBarBack) {
    mainScreen();
    advance(1600);
    // The info page is opened first so that something lies under the sign-up page, to be uncovered
    // when that one leaves.
    root->goSection(nullptr, "info");
    root->goSection(nullptr, "screen_signup", nullptr, "", true);
    advance(400);
    ASSERT_FALSE(root->navbar->visible) << "hidden while the sign-up page is up";
    auto page = root->screenSignUp;
    tap(ClipUtils::clipAt(page, "registrazione_account_mc/btn_skip"));
    advance(400);
    EXPECT_EQ(page->parent(), nullptr);
    EXPECT_TRUE(root->navbar->visible);
    // The bar is already visible when the slide ends, but its alpha is checked only after another
    // 400 ms, the time it is given to reach full opacity.
    advance(400);
    EXPECT_EQ(root->navbar->alpha, 1);
    EXPECT_EQ(root->screenInfo->parent(), root->contentContainer.get());
}

}  // namespace
