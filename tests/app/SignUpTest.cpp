// The first start's wizard: introduction, account form, the checks, the
// request and what is stored, going on without registering.
#include "AppFixture.h"
#include "runtime/events/EventTypes.h"
#include "zz/AccountForm.h"
#include "zz/AppApi/Api.h"
#include "zz/Privacy.h"
#include "zz/SignUp.h"

namespace {

// Drives the registration wizard inside the running app with simulated taps, focus changes and key
// presses, then checks the screen, the popups, the stored user data and the requests sent. The
// fixture's helpers build on one another: start the app, go on to the account form, fill it in,
// press the register button. Answers to the register request are scripted before that press, and
// advancing the clock delivers them. Paths into a step resolve while that step is on screen, so a
// test has to be on the right step before it looks anything up. Screen size, device and Globals
// values that matter to the start are set before it.
constexpr const char* FORM = "contentContainer/signup/formContainer/registrazione_account_mc/";
// Both prefixes end in a slash so that a child's name can be appended directly.
constexpr const char* INTRO = "contentContainer/signup/formContainer/step_intro_desc/";
// The 901 in this answer is the value later expected in storage under "userid".
constexpr const char* ACCEPTED =
    R"(<response status="OK"><messages><userlist><user><user_id>901</user_id></user></userlist></messages></response>)";

// Fixture for the wizard's tests. The helpers that use ASSERT_ macros return void because those
// macros leave the function with a plain return.
class SignUpTest : public AppFixture {
  protected:
    // First start: nothing stored, the wizard takes the screen.
    void firstStart() {
        startApp();
        // The wizard is expected on screen after this call, so it has to follow startApp() and
        // come before any look-up under "contentContainer/signup".
        root->checkFacebook();
        ASSERT_TRUE(root->signup);
        ASSERT_EQ(root->signup->parent(), root->contentContainer.get());
    }
    void toAccountForm() {
        firstStart();
        tap(at(std::string(INTRO) + "btn_avanti"));
        ASSERT_EQ(root->signup->currentStep(), SignUp::STEP_ACCOUNT);
    }
    // Focus, then the keys, as a person types; the focus then moves away.
    void typeInto(const std::string& field, const std::string& text) {
        auto f = at<rt::TextField>(std::string(FORM) + field);
        ASSERT_TRUE(f) << field;
        // Focus comes first because it empties a field that still shows its placeholder; the keys
        // then land in an empty field.
        stage().setFocus(f.get());
        // With everything selected, one backspace removes text left from earlier typing. After a
        // placeholder was cleared the length is 0 and no backspace is sent.
        f->setSelection(0, f->length());
        if (f->length() > 0) stage().keyDown(rt::Keys::BACKSPACE);
        // One key press per byte, so the text has to be plain ASCII; a multi-byte character would
        // arrive in pieces.
        for (char c : text) stage().keyDown(0, std::string(1, c));
        stage().setFocus(nullptr);
    }
    // Expects the consent box to be off: the tap flips it, so a second call with consent would
    // switch it off again.
    void fillIn(const std::string& email = "anna@example.it", bool consent = true) {
        typeInto("label1_txt", email);
        typeInto("label2_txt", "Anna");
        typeInto("label3_txt", "Neri");
        if (consent) tap(at(std::string(FORM) + "btn_accept"));
    }
    // The button shares its name with the one that leaves the introduction; the FORM prefix picks
    // the one labelled "Registrati".
    void pressRegistrati() { tap(at(std::string(FORM) + "btn_avanti")); }
    // Reads the title of the popup at index 0, the lowest one. A failed cast gives null and ends
    // in "<no popup>", so a comparison fails with readable text instead of crashing.
    std::string popupText() const {
        auto p = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
            root->popupContainer->getChildAt(0));
        auto t = p ? std::dynamic_pointer_cast<rt::TextField>(p->findByPath("cont_mc/title_txt"))
                   : nullptr;
        return t ? t->text() : "<no popup>";
    }
    // Counts by address, so requests to other addresses do not disturb the tests.
    int registerRequests() { return http().countRequests(Globals::registerUrl); }
};

TEST_F(SignUpTest, FirstStartShowsTheIntroductionThenTheForm) {
    firstStart();
    EXPECT_EQ(root->signup->currentStep(), SignUp::STEP_INTRO);
    EXPECT_EQ(textOf(std::string(INTRO) + "btn_avanti/label_txt"), "Prosegui");
    // An absent preference reads as JSON null, which is not equal to false, so this holds only if
    // false was really written.
    EXPECT_EQ(root->sqlDb->readPrefsValue("legendaVisualizzata"), false);
    EXPECT_FALSE(root->sqlDb->readUserData("provincia_id")) << "nothing stored yet";
    EXPECT_FALSE(root->signup->header->findByPath("btn_back")->visible);
    EXPECT_FALSE(root->signup->header->findByPath("label_txt")->visible);
    EXPECT_EQ(root->signup->header->findByPath("btn_back")->y, 0);
    tap(at(std::string(INTRO) + "btn_avanti"));
    EXPECT_EQ(root->signup->currentStep(), SignUp::STEP_ACCOUNT);
    // The step that was left no longer resolves by path, which is why tests must look controls up
    // again after changing step.
    EXPECT_FALSE(at(std::string(INTRO) + "btn_avanti")) << "one step at a time";
    EXPECT_EQ(textOf(std::string(FORM) + "btn_avanti/label_txt"), "Registrati");
    EXPECT_EQ(textOf(std::string(FORM) + "btn_skip/label_txt"), "Prosegui");
    EXPECT_EQ(textOf(std::string(FORM) + "btn_accept/label_txt"),
              "Consenti il trattamento dei dati");
    EXPECT_EQ(textOf(std::string(FORM) + "btn_privacy/label_txt"), "privacy");
    EXPECT_TRUE(
        at<rt::TextField>(std::string(FORM) + "btn_privacy/label_txt")->getTextFormat().underline);
    EXPECT_FALSE(at(std::string(FORM) + "btn_facebook")->visible);
    EXPECT_EQ(clip(std::string(FORM) + "btn_accept/bg")->currentLabel(), "checkbox_off");
    auto back = clip("contentContainer/signup/header/btn_back");
    EXPECT_TRUE(back->visible);
    tap(back);
    EXPECT_EQ(root->signup->currentStep(), SignUp::STEP_INTRO);
}

TEST_F(SignUpTest, StepsSitCentredUnderTheHeaderAndLifted) {
    // The size has to be set before the start, since the scale and container measures compared
    // below are read after it.
    screenW = 1080;
    screenH = 1920;
    firstStart();
    // Drops the trailing slash, so the path names the step itself rather than a child with an
    // empty name.
    auto intro = at(std::string(INTRO).substr(0, std::string(INTRO).size() - 1));
    ASSERT_TRUE(intro);
    const double sf = Globals::scaleFactor;
    EXPECT_DOUBLE_EQ(intro->scaleX, sf);
    EXPECT_NEAR(intro->x, (Globals::containerW - intro->width()) / 2, 1e-9);
    const double headerBottom = root->signup->header->y + root->signup->header->height();
    // The step is centred between the header's bottom and the container's bottom, then lifted by
    // 20 scaled units. With a scale of 1, a container 1000 high, a header ending at 100 and a step
    // 300 high, y is 100 + 300 - 20 = 380.
    EXPECT_NEAR(intro->y,
                headerBottom + (Globals::containerH - headerBottom - intro->height()) / 2 - 20 * sf,
                1e-9);
}

TEST_F(SignUpTest, Ios7MovesTheHeaderDownWithItsSpacer) {
    device.os = "iPhone OS 7.0.4 iPhone5,2";
    // A global outlives a single test, so it is cleared here; the 40 below must then come from
    // this start.
    Globals::ios7Ygap = 0;
    firstStart();
    EXPECT_EQ(Globals::ios7Ygap, 40);
    EXPECT_EQ(root->signup->header->y, 40);
    auto spacer = clip("contentContainer/signup/header/spacer_header");
    EXPECT_TRUE(spacer->visible);
    EXPECT_EQ(spacer->currentLabel(), "intro");
    // The position is relative to the header: 40 - 40 = 0, so the spacer begins at the wizard's
    // top edge and fills the gap the header left.
    EXPECT_EQ(spacer->y, -40);
}

TEST_F(SignUpTest, ChecksInOrderWithTheirMessages) {
    struct Case {
        const char* what;
        const char* email;
        const char* nome;  // null: left untouched
        const char* cognome;
        bool consent;
        const char* message;
    };
    // The texts the user reads, spelt out: a reworded message must fail here.
    const char* const badEmail = "Inserire un indirizzo email valido.";
    const char* const noName = "Inserire il nome.";
    const char* const noSurname = "Inserire il cognome.";
    const char* const noConsent = "L'accettazione della normativa sulla privacy è obbligatoria.";
    const Case cases[] = {
        {"untouched e-mail", nullptr, "Anna", "Neri", true, badEmail},
        {"no @", "anna.example.it", "Anna", "Neri", true, badEmail},
        {"no dot", "anna@example", "Anna", "Neri", true, badEmail},
        {"e-mail before the name", "x", "", "", false, badEmail},
        {"empty first name", "anna@example.it", "", "Neri", true, noName},
        {"name before surname", "anna@example.it", "", "", false, noName},
        {"empty surname", "anna@example.it", "Anna", "", true, noSurname},
        {"no consent", "anna@example.it", "Anna", "Neri", false, noConsent},
    };
    toAccountForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root->signup->showStep(SignUp::STEP_INTRO);
        root->signup->form.privacyAccepted = false;
        root->signup->showStep(SignUp::STEP_ACCOUNT);
        if (c.email) typeInto("label1_txt", c.email);
        // An empty field is set directly: focus leaving it brings its placeholder back.
        auto put = [&](const char* field, const char* value) {
            if (!value) return;
            if (*value)
                typeInto(field, value);
            else
                at<rt::TextField>(std::string(FORM) + field)->setText("");
        };
        put("label2_txt", c.nome);
        put("label3_txt", c.cognome);
        if (c.consent) tap(at(std::string(FORM) + "btn_accept"));
        pressRegistrati();
        EXPECT_EQ(popupText(), c.message);
        auto popup = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
            root->popupContainer->getChildAt(0));
        ASSERT_TRUE(popup);
        EXPECT_EQ(
            std::dynamic_pointer_cast<rt::TextField>(popup->findByPath("cont_mc/ok_btn/label_txt"))
                ->text(),
            "OK");
        tap(popup->findByPath("cont_mc/ok_btn"));
        EXPECT_EQ(root->popupCount(), 0);
        EXPECT_EQ(root->signup->currentStep(), SignUp::STEP_ACCOUNT) << "the step stays";
    }
    EXPECT_EQ(registerRequests(), 0) << "nothing is sent";
    EXPECT_FALSE(root->sqlDb->readUserData("provincia_id"));
}

// The name checks refuse empty text but not the placeholder, so "Nome" and "Cognome" themselves
// end up stored as the user's names.
TEST_F(SignUpTest, UntouchedNamesShowTheirPlaceholdersAndPass) {
    toAccountForm();
    typeInto("label1_txt", "anna@example.it");
    tap(at(std::string(FORM) + "btn_accept"));
    http().reply(Globals::registerUrl, ACCEPTED);
    pressRegistrati();
    // The request goes out during the press itself; the clock is moved afterwards to let the
    // answer in.
    ASSERT_EQ(registerRequests(), 1);
    advance(1);
    EXPECT_EQ(root->sqlDb->readUserData("nome"), "Nome");
    EXPECT_EQ(root->sqlDb->readUserData("cognome"), "Cognome");
}

TEST_F(SignUpTest, PlaceholdersEmptyOnFocusAndComeBackWhenLeftEmpty) {
    toAccountForm();
    auto email = at<rt::TextField>(std::string(FORM) + "label1_txt");
    ASSERT_EQ(email->text(), "Email");
    stage().setFocus(email.get());
    EXPECT_EQ(email->text(), "");
    stage().setFocus(nullptr);
    EXPECT_EQ(email->text(), "Email");
    typeInto("label1_txt", "a@b.it");
    stage().setFocus(email.get());
    EXPECT_EQ(email->text(), "a@b.it") << "only the placeholder is cleared";
}

TEST_F(SignUpTest, ARefusedEmailIsForgottenAnAcceptedOneComesBack) {
    toAccountForm();
    typeInto("label1_txt", "sbagliata");
    pressRegistrati();
    root->closePopup();
    tap(clip("contentContainer/signup/header/btn_back"));
    tap(at(std::string(INTRO) + "btn_avanti"));
    EXPECT_EQ(textOf(std::string(FORM) + "label1_txt"), "Email");

    typeInto("label1_txt", "anna@example.it");
    pressRegistrati();  // the e-mail passes; the name is still its placeholder, the consent missing
    EXPECT_EQ(popupText(), "L'accettazione della normativa sulla privacy è obbligatoria.");
    root->closePopup();
    tap(clip("contentContainer/signup/header/btn_back"));
    tap(at(std::string(INTRO) + "btn_avanti"));
    EXPECT_EQ(textOf(std::string(FORM) + "label1_txt"), "anna@example.it");
    EXPECT_EQ(textOf(std::string(FORM) + "label2_txt"), "Nome");
}

TEST_F(SignUpTest, ConsentBoxFlipsAndStaysAcceptedAcrossTheSteps) {
    toAccountForm();
    // Looks the clip up on each call, because the form is left and shown again between uses.
    auto box = [&] { return clip(std::string(FORM) + "btn_accept/bg"); };
    tap(at(std::string(FORM) + "btn_accept"));
    EXPECT_TRUE(root->signup->form.privacyAccepted);
    EXPECT_EQ(box()->currentLabel(), "checkbox_on");
    tap(at(std::string(FORM) + "btn_accept"));
    EXPECT_FALSE(root->signup->form.privacyAccepted);
    EXPECT_EQ(box()->currentLabel(), "checkbox_off");
    // The third tap leaves the box on (off, on, off, on), so the trip through the introduction has
    // an accepted state to carry.
    tap(at(std::string(FORM) + "btn_accept"));
    tap(clip("contentContainer/signup/header/btn_back"));
    tap(at(std::string(INTRO) + "btn_avanti"));
    EXPECT_TRUE(root->signup->form.privacyAccepted);
    EXPECT_EQ(box()->currentLabel(), "checkbox_on");
}

TEST_F(SignUpTest, PrivacyLinkOpensTheNoticeInTheLargePopup) {
    toAccountForm();
    tap(at(std::string(FORM) + "btn_privacy"));
    ASSERT_EQ(root->popupCount(), 1);
    auto popup =
        std::dynamic_pointer_cast<rt::DisplayObjectContainer>(root->popupContainer->getChildAt(0));
    EXPECT_EQ(popup->name, "popupLargeText");
    auto text =
        std::dynamic_pointer_cast<rt::TextField>(popup->findByPath("cont_mc/text_list/title_txt"));
    ASSERT_TRUE(text) << "the notice scrolls in its list";
    EXPECT_EQ(text->text(), Privacy::getText());
    // The notice itself, topic by topic in its order: the statement and the
    // law, the controller, what is collected and why, the rights, security,
    // legal notes.
    const std::string notice = text->text();
    EXPECT_EQ(notice.rfind("Informativa sul trattamento dei dati personali", 0), 0u) << notice;
    std::size_t from = 0;
    for (const char* words :
         {"art. 13", "196/2003", "art. 7", "Titolare del trattamento", "legale rappresentante",
          "sede legale", "gratuita", "prodotti e sui servizi", "pubblici ufficiali", "conferma",
          "rettifica", "integrazione", "cancellazione", "forma anonima", "blocco", "opporti",
          "Sicurezza", "errori", "danni", "siti esterni", "ridistribuire", "consenso scritto"}) {
        const std::size_t at = notice.find(words, from);
        EXPECT_NE(at, std::string::npos) << "\"" << words << "\" after offset " << from;
        if (at != std::string::npos) from = at;
    }
    EXPECT_NE(notice.find("\n\n"), std::string::npos) << "paragraphs apart";
    EXPECT_EQ(notice.find("CDATA"), std::string::npos);
    EXPECT_EQ(notice.find('<'), std::string::npos);
    EXPECT_EQ(
        std::dynamic_pointer_cast<rt::TextField>(popup->findByPath("cont_mc/ok_btn/label_txt"))
            ->text(),
        "OK");
}

TEST_F(SignUpTest, SuccessfulRegistrationStoresTheRecordAndOpensTheMap) {
    // Chosen different from the "1" stored at the press, so the test can tell the early write from
    // the final one: "1" before the answer, "2" after it.
    Globals::provinciaSelectedId = 2;
    toAccountForm();
    fillIn();
    // The 200 is the answer's delay in milliseconds: after advance(199) nothing has changed, and
    // one more millisecond delivers it.
    http().reply(Globals::registerUrl, ACCEPTED, 200);
    pressRegistrati();
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "1") << "stored before the request";
    ASSERT_EQ(root->popupCount(), 1);
    auto loading =
        std::dynamic_pointer_cast<rt::DisplayObjectContainer>(root->popupContainer->getChildAt(0));
    EXPECT_EQ(loading->name, "popupLoading");
    EXPECT_FALSE(loading->getChildByName("label_txt")->visible);
    EXPECT_EQ(loading->getChildByName("overlay_mc")->alpha, 1);
    EXPECT_TRUE(root->myspinner);
    const auto request = http().requests().back();
    std::map<std::string, std::string> form(request.fields.begin(), request.fields.end());
    EXPECT_EQ(form["email"], "anna@example.it");
    EXPECT_EQ(form["nome"], "Anna");
    EXPECT_EQ(form["cognome"], "Neri");
    // No password is typed, so the request carries the digest of empty text; further down, none
    // may be stored.
    EXPECT_EQ(form["password"], Api::md5Hex(""));
    EXPECT_EQ(form["data_nascita"], "1900-01-01");
    EXPECT_EQ(form["babysafe"], "0");
    EXPECT_EQ(form["peso"], "0");
    EXPECT_EQ(form["sesso"], "");
    advance(199);
    EXPECT_EQ(root->currentSection, "");
    advance(1);
    // Storage uses its own keys and forms: the request's data_nascita becomes dataNascita, and
    // babysafe "0" becomes babySafe "false".
    const std::map<std::string, std::string> stored = {{"userid", "901"},
                                                       {"nome", "Anna"},
                                                       {"cognome", "Neri"},
                                                       {"email", "anna@example.it"},
                                                       {"peso", "0"},
                                                       {"altezza", "0"},
                                                       {"dataNascita", "1900-01-01"},
                                                       {"babySafe", "false"},
                                                       {"provincia_id", "2"}};
    for (const auto& [key, value] : stored) EXPECT_EQ(root->sqlDb->readUserData(key), value) << key;
    EXPECT_FALSE(root->sqlDb->readUserData("password"));
    EXPECT_EQ(root->currentSection, "mappa") << "initUI ran";
    EXPECT_NE(root->signup->parent(), root->contentContainer.get());
}

TEST_F(SignUpTest, RefusalShowsTheErrorAndKeepsTheForm) {
    toAccountForm();
    fillIn();
    http().fail(Globals::registerUrl, rt::HttpError::Io);
    pressRegistrati();
    advance(1);
    EXPECT_EQ(popupText(), "Errore durante la registrazione utente.");
    EXPECT_EQ(root->popupCount(), 1) << "the loading popup is gone";
    EXPECT_FALSE(root->myspinner);
    EXPECT_EQ(textOf(std::string(FORM) + "label2_txt"), "Anna");
    EXPECT_FALSE(root->sqlDb->readUserData("email"));
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "1");
    EXPECT_EQ(root->currentSection, "");
    // Again, this time accepted.
    root->closePopup();
    http().reply(Globals::registerUrl, ACCEPTED);
    pressRegistrati();
    advance(1);
    EXPECT_EQ(root->sqlDb->readUserData("email"), "anna@example.it");
}

TEST_F(SignUpTest, EmailAlreadyRegisteredClosesTheLoadingWithoutAMessage) {
    toAccountForm();
    fillIn();
    // A refusal that arrives as a well-formed answer takes another path than the I/O failure: the
    // loading popup closes and no error popup follows.
    http().reply(
        Globals::registerUrl,
        R"(<response status="KO"><messages><message>L'indirizzo email risulta già presente</message></messages></response>)");
    pressRegistrati();
    advance(1);
    EXPECT_EQ(root->popupCount(), 0);
    EXPECT_EQ(root->signup->currentStep(), SignUp::STEP_ACCOUNT);
    EXPECT_EQ(textOf(std::string(FORM) + "label1_txt"), "anna@example.it");
    EXPECT_FALSE(root->sqlDb->readUserData("email"));
}

TEST_F(SignUpTest, GoingOnWithoutRegisteringStoresTheProvinceAndOpensTheMap) {
    toAccountForm();
    // Skipping needs neither typed fields nor consent, and sends no registration.
    tap(at(std::string(FORM) + "btn_skip"));
    EXPECT_EQ(registerRequests(), 0);
    EXPECT_EQ(root->sqlDb->readUserData("provincia_id"), "1");
    EXPECT_EQ(root->currentSection, "mappa");
    EXPECT_NE(root->signup->parent(), root->contentContainer.get());
    ASSERT_GE(root->popupCount(), 1);
    EXPECT_EQ(root->popupContainer->getChildAt(0)->name, "popupLoading")
        << "stays until the shell closes it";
    EXPECT_TRUE(root->signup->isSignedUp()) << "the next start goes straight to the map";
}

TEST_F(SignUpTest, AStoredZeroProvinceIsReplacedAnyOtherStays) {
    for (const char* stored : {"0", "7"}) {
        SCOPED_TRACE(stored);
        // Restarts the fixture by hand so that the second value meets a new app; the first pass
        // undoes the SetUp() that the framework already ran.
        TearDown();
        SetUp();
        startApp();
        root->sqlDb->saveUserData("provincia_id", stored);
        root->removeSpinner();
        // The wizard is built and attached by hand because a stored province, even "0", already
        // counts as signed up.
        root->signup = std::make_shared<SignUp>();
        root->contentContainer->addChild(root->signup);
        root->signup->startRegistration();
        root->signup->showStep(SignUp::STEP_ACCOUNT);
        tap(at(std::string(FORM) + "btn_skip"));
        // "0" is replaced by the default "1", while "7" must come through unchanged.
        EXPECT_EQ(root->sqlDb->readUserData("provincia_id"),
                  std::string(stored) == "0" ? "1" : stored);
    }
}

TEST_F(SignUpTest, SignedUpExactlyWhenAProvinceIsStored) {
    startApp();
    // The wizard is never put on screen; the answer follows what is stored, so it changes between
    // the two calls without a new object.
    SignUp wizard;
    EXPECT_FALSE(wizard.isSignedUp());
    root->sqlDb->saveUserData("provincia_id", "0");
    EXPECT_TRUE(wizard.isSignedUp()) << "any value counts";
}

}  // namespace
