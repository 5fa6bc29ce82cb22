// The account client: the form it posts, the reading of the answer, one
// request at a time.
#include <map>

#include "AppFixture.h"
#include "zz/AppApi/Api.h"

namespace {

// Drives the Api object of a started app through the scripted HTTP client. Each test calls
// doRegistration(), moves the virtual clock to let the answer arrive, then compares the map of
// heard events as a whole, so an extra event fails just as a missing one does.
class ApiTest : public AppFixture {
  protected:
    // The base SetUp() resets Globals before startApp() builds the root, and root->api exists only
    // after that. The listeners capture this, and heard counts the events by their type.
    void SetUp() override {
        AppFixture::SetUp();
        startApp();
        for (const char* type :
             {Api::REGISTER_COMPLETE, Api::REGISTER_ERROR, Api::REGISTER_FB_ERROR})
            root->api->addEventListener(type, [this](rt::Event& e) { heard[e.type]++; });
    }
    // Sends a registration with fixed personal data and an empty password. Only the two values
    // that a test varies are parameters.
    void registerSomeone(bool babysafe = false, double peso = 0) {
        root->api->doRegistration("Anna", "Neri", "anna@example.it", "", "", peso, 0, "1900-01-01",
                                  "", babysafe, "", "");
    }
    // Rebuilds the form from the recorded requests. The map is cleared at each registration
    // request, so the last one wins and no field of an earlier form lingers; with no such request
    // the result is empty.
    std::map<std::string, std::string> lastForm() {
        std::map<std::string, std::string> form;
        for (const auto& r : http().requests())
            if (r.url == Globals::registerUrl) {
                form.clear();
                for (const auto& [k, v] : r.fields) form[k] = v;
            }
        return form;
    }
    std::map<std::string, int> heard;
};

TEST_F(ApiTest, PostsEveryFieldOfTheRecord) {
    Globals::provinciaSelectedId = 2;
    root->api->doRegistration("Anna", "Neri", "anna@example.it", "segreta", "F", 61.5, 170,
                              "1984-03-09", "city", true, "fb1", "Anna N.");
    ASSERT_FALSE(http().requests().empty());
    const auto& request = http().requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, Globals::registerUrl);
    const std::map<std::string, std::string> expected = {
        {"nome", "Anna"},
        {"cognome", "Neri"},
        {"email", "anna@example.it"},
        {"password", "da7ade0712cb6417beb45550334bda18"},
        {"sesso", "F"},
        {"peso", "61.5"},
        {"altezza", "170"},
        {"data_nascita", "1984-03-09"},
        {"tipo_bicicletta", "city"},
        {"babysafe", "1"},
        {"facebook_id", "fb1"},
        {"facebook_name", "Anna N."},
        {"provincia_id", "2"},
    };
    EXPECT_EQ(lastForm(), expected);
}

TEST_F(ApiTest, EmptyPasswordZeroWeightAndNoChildSeat) {
    registerSomeone(false, 0);
    auto form = lastForm();
    EXPECT_EQ(form["password"], "d41d8cd98f00b204e9800998ecf8427e")
        << "the digest of the empty text";
    EXPECT_EQ(form["peso"], "0");
    EXPECT_EQ(form["babysafe"], "0");
}

TEST_F(ApiTest, DigestIsLowerCaseHexOfTheUtf8Bytes) {
    // The second text has five letters but six bytes in UTF-8, so a digest taken over another
    // encoding would differ.
    EXPECT_EQ(Api::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Api::md5Hex("città"), "d0e058a46b9757a25501d627425c7c2e");
}

struct ReplyCase {
    const char* what;
    int status;
    std::string body;
    const char* event;
    const char* userId;  // stored under "userid", or null
};

TEST_F(ApiTest, EveryReplyGivesExactlyOneEvent) {
    auto acceptedAs = [](const std::string& id) {
        return R"(<response status="OK"><messages><userlist><user><user_id>)" + id +
               "</user_id></user></userlist></messages></response>";
    };
    const std::string longest(Api::MAX_USER_ID_LENGTH, '7');
    const ReplyCase cases[] = {
        {"accepted", 200,
         R"(<response status="OK"><messages><userlist><user><user_id>77</user_id></user></userlist></messages></response>)",
         Api::REGISTER_COMPLETE, "77"},
        {"status in lower case", 200,
         R"(<response status="ok"><messages><userlist><user><user_id>78</user_id></user></userlist></messages></response>)",
         Api::REGISTER_COMPLETE, "78"},
        {"e-mail already registered", 200,
         R"(<response status="KO"><messages><message>L'indirizzo email risulta già presente</message></messages></response>)",
         Api::REGISTER_FB_ERROR, nullptr},
        {"the words in the markup count too", 200,
         R"(<response status="KO" field="email"><presente/></response>)", Api::REGISTER_FB_ERROR,
         nullptr},
        {"any other refusal", 200,
         R"(<response status="KO"><messages><message>email non valida</message></messages></response>)",
         Api::REGISTER_ERROR, nullptr},
        {"not XML", 200, "<html><body>email presente", Api::REGISTER_ERROR, nullptr},
        {"empty body", 200, "", Api::REGISTER_ERROR, nullptr},
        {"accepted without a user number", 200, R"(<response status="OK"><messages/></response>)",
         Api::REGISTER_ERROR, nullptr},
        {"rate limited", 429, R"(<response status="KO"/>)", Api::REGISTER_ERROR, nullptr},
        {"the longest user number", 200, acceptedAs(longest), Api::REGISTER_COMPLETE,
         longest.c_str()},
        {"a user number one too long", 200, acceptedAs(longest + "7"), Api::REGISTER_ERROR,
         nullptr},
        {"ten megabytes of user number", 200, acceptedAs(std::string(10 << 20, '9')),
         Api::REGISTER_ERROR, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        Globals::user_id.clear();
        root->sqlDb->saveUserData("userid", "old");
        http().replyStatus(Globals::registerUrl, c.status, c.body);
        registerSomeone();
        EXPECT_TRUE(heard.empty()) << "never inline";
        advance(1);
        EXPECT_EQ(heard, (std::map<std::string, int>{{c.event, 1}}));
        EXPECT_EQ(root->sqlDb->readUserData("userid"), c.userId ? c.userId : "old");
        EXPECT_EQ(Globals::user_id, c.userId ? c.userId : "");
        EXPECT_FALSE(root->api->isBusy());
    }
}

TEST_F(ApiTest, NetworkAndSecurityFailuresAreErrors) {
    for (rt::HttpError error : {rt::HttpError::Io, rt::HttpError::Security}) {
        heard.clear();
        http().fail(Globals::registerUrl, error);
        registerSomeone();
        advance(1);
        EXPECT_EQ(heard, (std::map<std::string, int>{{Api::REGISTER_ERROR, 1}}));
        // Nothing was stored before in this test, so an empty result shows that a failed request
        // writes no user number.
        EXPECT_FALSE(root->sqlDb->readUserData("userid"));
    }
}

TEST_F(ApiTest, ASecondRegistrationReplacesTheFirst) {
    http().reply(
        Globals::registerUrl,
        R"(<response status="OK"><messages><userlist><user><user_id>5</user_id></user></userlist></messages></response>)",
        100);
    // The answer takes 100 ms. The first request would be answered at 100; the second, sent at 50,
    // is answered at 150. At 110 nothing may have been heard, and at 160 exactly one completion.
    registerSomeone();
    advance(50);
    registerSomeone();
    EXPECT_TRUE(root->api->isBusy());
    advance(60);
    EXPECT_TRUE(heard.empty()) << "the first answer was dropped with its request";
    advance(50);
    EXPECT_EQ(heard, (std::map<std::string, int>{{Api::REGISTER_COMPLETE, 1}}));
}

}  // namespace
