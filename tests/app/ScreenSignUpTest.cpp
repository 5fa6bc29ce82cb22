// The sign-up page reached from the info menu: the wizard's form on a
// content page, its own way out and its own ending.
#include <map>

#include "AppFixture.h"
#include "zz/AccountForm.h"
#include "zz/AppApi/Api.h"
#include "zz/ClipUtils.h"
#include "zz/ScreenSignUp.h"

namespace {

// Puts the sign-up page on a started app, fills in its form, taps its buttons and checks the
// popups, the stored user data and the section that follow. openPage() must run first, since it
// sets page and form, on which the other steps rely. The reply for Globals::registerUrl is queued
// before the tap that sends the request, and advance() then lets it arrive. This reply is the
// successful one: its user id, 44, is what the success test finds stored under userid.
constexpr const char* ACCEPTED =
    R"(<response status="OK"><messages><userlist><user><user_id>44</user_id></user></userlist></messages></response>)";

class ScreenSignUpTest : public AppFixture {
  protected:
    void openPage() {
        startApp();
        // Stores province "0", so that a later "2" can only come from the page's own saving.
        signUp("0");
        root->checkFacebook();
        root->closePopup();
        page = std::make_shared<ScreenSignUp>();
        root->contentContainer->addChild(page);
        form = ClipUtils::clipAt(page, "registrazione_account_mc");
        ASSERT_TRUE(form);
    }
    // Sets the text directly, with no focus or key events on the way.
    void fill(const std::string& field, const std::string& text) {
        ClipUtils::textAt(form, field)->setText(text);
    }
    // Besides filling the three fields it taps btn_accept, without which the page answers with
    // TXT_PRIVACY and sends nothing.
    void fillIn() {
        fill("label1_txt", "luca@example.it");
        fill("label2_txt", "Luca");
        fill("label3_txt", "Bianchi");
        tap(form->findByPath("btn_accept"));
    }
    // Reads the bottom popup, so it is meant for moments when a single one is open. A popup
    // without a title, not only an empty container, also gives "<no popup>".
    std::string popupText() const {
        auto p = root->popupContainer->getChildAt(0);
        auto t = p ? ClipUtils::textAt(p, "cont_mc/title_txt") : nullptr;
        return t ? t->text() : "<no popup>";
    }
    std::shared_ptr<ScreenSignUp> page;
    rt::MovieClipPtr form;
};

TEST_F(ScreenSignUpTest, TheFormUnderTheHeaderWithItsOwnLabels) {
    openPage();
    EXPECT_EQ(form->parent(), page.get()) << "on the page itself, not in a list";
    EXPECT_FALSE(page->touchList());
    EXPECT_NEAR(form->y,
                (page->header()->height() + ScreenSignUp::FORM_MARGIN) * Globals::scaleFactor,
                1e-9);
    EXPECT_NEAR(form->x, (Globals::containerW - form->width()) / 2, 1e-9);
    EXPECT_EQ(ClipUtils::textAt(form, "btn_avanti/label_txt")->text(), "Registrati");
    EXPECT_EQ(ClipUtils::textAt(form, "btn_skip/label_txt")->text(), "Indietro");
    EXPECT_EQ(ClipUtils::clipAt(form, "btn_accept/bg")->currentLabel(), "checkbox_off");
    EXPECT_FALSE(form->findByPath("btn_facebook")->visible);
    EXPECT_TRUE(ClipUtils::clipAt(page->header(), "btn_back")->visible);
    EXPECT_FALSE(ClipUtils::clipAt(page->header(), "btn_next")->visible);
    EXPECT_EQ(ClipUtils::textAt(page->header(), "label_txt")->text(), "");
    EXPECT_EQ(ClipUtils::clipAt(page->header(), "icon_set")->currentLabel(), "info");
}

// The navigation bar is away while the page shows: the form stands clear
// of the header where it is drawn (lower on iOS 7) and the snow lies on
// the bottom of the screen, with nothing of the backdrop under it.
TEST_F(ScreenSignUpTest, TheFormClearOfTheHeaderAndTheSnowOnTheBottom) {
    struct Case {
        const char* os;
        int w, h;
    } cases[] = {
        {"Android 4.4", 480, 800},
        {"Android 4.4", 1080, 1920},
        {"iPhone OS 7.0.4 iPhone5,2", 640, 1136},
        {"iPhone OS 6.1.3 iPhone3,1", 640, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + std::to_string(c.w));
        TearDown();
        SetUp();
        device.os = c.os;
        device.cpuArchitecture = "ARM";
        screenW = c.w;
        screenH = c.h;
        openPage();
        const double sf = Globals::scaleFactor;
        const rt::Rect head = page->header()->getBounds(nullptr);
        const rt::Rect card = form->getBounds(nullptr);
        EXPECT_NEAR(card.y - head.bottom(), ScreenSignUp::FORM_MARGIN * sf, 1)
            << "a margin between header and form";
        auto snow = page->snow();
        EXPECT_NEAR(snow->y + snow->height(), Globals::containerH, 1e-6);
        EXPECT_LE(card.bottom(), Globals::containerH);
    }
}

TEST_F(ScreenSignUpTest, SameChecksAsTheWizard) {
    openPage();
    tap(form->findByPath("btn_avanti"));
    EXPECT_EQ(popupText(), "Inserire un indirizzo email valido.");
    root->closePopup();
    fill("label1_txt", "luca@example.it");
    fill("label2_txt", "Luca");
    fill("label3_txt", "Bianchi");
    tap(form->findByPath("btn_avanti"));
    EXPECT_EQ(popupText(), "L'accettazione della normativa sulla privacy è obbligatoria.");
    EXPECT_EQ(http().countRequests(Globals::registerUrl), 0);
}

TEST_F(ScreenSignUpTest, RegisteredThenBackToTheMap) {
    openPage();
    // Differs from the stored "0", so the moment of writing can be seen: still "0" while the
    // request is under way, "2" after success.
    Globals::provinciaSelectedId = 2;
    fillIn();
    // The delay of 50 leaves time to see the loading popup and the spinner before the reply comes.
    http().reply(Globals::registerUrl, ACCEPTED, 50);
    tap(form->findByPath("btn_avanti"));
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "0")
        << "the page leaves the province alone until it succeeds";
    ASSERT_EQ(root->popupCount(), 1);
    EXPECT_EQ(root->popupContainer->getChildAt(0)->name, "popupLoading");
    EXPECT_TRUE(root->myspinner);
    advance(50);
    EXPECT_EQ(popupText(), "Registrazione effettuata correttamente.");
    // Still one popup: the message has replaced the loading popup and does not lie on top of it.
    EXPECT_EQ(root->popupCount(), 1);
    // The id comes from the reply and three values from the form. Weight, height, birth date and
    // babySafe are not typed in here, so they are stored with fixed starting values.
    const std::map<std::string, std::string> stored = {{"userid", "44"},
                                                       {"nome", "Luca"},
                                                       {"cognome", "Bianchi"},
                                                       {"email", "luca@example.it"},
                                                       {"peso", "0"},
                                                       {"altezza", "0"},
                                                       {"dataNascita", "1900-01-01"},
                                                       {"babySafe", "false"},
                                                       {"provincia_id", "2"}};
    for (const auto& [key, value] : stored) EXPECT_EQ(root->sqlDb->readUserData(key), value) << key;
    EXPECT_FALSE(root->sqlDb->readUserData("password"));
    // Set by hand, since openPage() adds the page directly and does not go through a section
    // change; the move to "mappa" can then be seen.
    root->currentSection = "screen_signup";
    tap(ClipUtils::clipAt(root->popupContainer->getChildAt(0), "cont_mc/ok_btn"));
    EXPECT_EQ(root->currentSection, "mappa");
    EXPECT_EQ(root->popupCount(), 0);
}

TEST_F(ScreenSignUpTest, FailureKeepsTheTypedValuesAndAllowsAnotherTry) {
    openPage();
    fillIn();
    http().replyStatus(Globals::registerUrl, 500, "oops");
    tap(form->findByPath("btn_avanti"));
    advance(1);
    EXPECT_EQ(popupText(), "Errore durante la registrazione utente.");
    EXPECT_EQ(ClipUtils::textAt(form, "label2_txt")->text(), "Luca");
    EXPECT_FALSE(root->sqlDb->readUserData("email"));
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "0");
    root->closePopup();
    http().reply(Globals::registerUrl, ACCEPTED);
    tap(form->findByPath("btn_avanti"));
    advance(1);
    EXPECT_EQ(popupText(), "Registrazione effettuata correttamente.");
}

TEST_F(ScreenSignUpTest, EmailAlreadyRegisteredSaysNothing) {
    openPage();
    fillIn();
    http().reply(Globals::registerUrl, R"(<response status="KO"><m>email presente</m></response>)");
    tap(form->findByPath("btn_avanti"));
    advance(1);
    // Zero also means that the loading popup was closed, though no message took its place.
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(page->parent(), root->contentContainer.get());
}

TEST_F(ScreenSignUpTest, RestoringTheBarTakesThePageAway) {
    openPage();
    advance(1600);  // the bars' fade-in at start-up is over
    root->showNavBar(false);
    advance(400);
    ASSERT_FALSE(root->navbar->visible);
    page->restoreNavBar();
    EXPECT_TRUE(root->navbar->visible);
    // The test's own pointer keeps the page alive after it has left the container, so its parent
    // can still be asked for.
    EXPECT_EQ(page->parent(), nullptr);
    advance(400);
    EXPECT_EQ(root->navbar->alpha, 1);
}

}  // namespace
