/*
 * Exercises registration, password checking and feedback storage through an Accounts object that
 * the fixture opens afresh for each test, so ids and counts start from nothing. A helper builds a
 * complete valid form, and a test passes in just the fields it changes, which leaves that field as
 * the one reason for a refusal. Results come back as a flag with a message, and the tests pin
 * words of the message as well as the flag.
 */
#include "Accounts.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// The password field carries this digest, not the plain text: the refusal table below expects the
// literal word "password" to be rejected.
const char* DIGEST = "5f933566e6a228758725650790720349";  // md5("password")

// Returns a form that registers as it stands, with the given fields replacing the defaults. The
// key is erased first so that the new value takes over whatever emplace does with a key already
// there.
FormFields form(std::initializer_list<std::pair<const std::string, std::string>> changes) {
    FormFields f = {{"nome", "Mario"},
                    {"cognome", "Rossi"},
                    {"email", "mario@example.it"},
                    {"password", DIGEST},
                    {"sesso", "M"},
                    {"peso", "0"},
                    {"altezza", "0"},
                    {"data_nascita", "1900-01-01"},
                    {"tipo_bicicletta", ""},
                    {"babysafe", "0"},
                    {"facebook_id", ""},
                    {"facebook_name", ""},
                    {"provincia_id", "1"}};
    for (const auto& [k, v] : changes) {
        f.erase(k);
        f.emplace(k, v);
    }
    return f;
}

class AccountsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        accounts = Accounts::open(":memory:", error, 1000);
        ASSERT_TRUE(accounts) << error;
    }
    std::unique_ptr<Accounts> accounts;
};

TEST_F(AccountsTest, RegistersAndKeepsOnlyASaltedHash) {
    auto r = accounts->registerUser(form({}));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.userId, "1");
    auto stored = accounts->storedPasswordHash("mario@example.it");
    ASSERT_TRUE(stored);
    // The stored text is 64 characters against the digest's 32, so the next check also rules out
    // the digest being embedded in it.
    EXPECT_EQ(stored->size(), 64u);
    EXPECT_EQ(stored->find(DIGEST), std::string::npos);
    EXPECT_TRUE(accounts->checkPassword("mario@example.it", DIGEST));
    EXPECT_FALSE(accounts->checkPassword("mario@example.it", "d47674ac2c7e54972b55dccb0338e717"));

    // The same password of another user gets another hash: the salt differs.
    ASSERT_TRUE(accounts->registerUser(form({{"email", "anna@example.it"}})).ok);
    EXPECT_NE(*accounts->storedPasswordHash("anna@example.it"), *stored);
}

TEST_F(AccountsTest, ASecondRegistrationOfOneEmailIsRefused) {
    ASSERT_TRUE(accounts->registerUser(form({})).ok);
    // Differs from the first address in letter case only, and must still count as the same one.
    auto again = accounts->registerUser(form({{"email", "Mario@Example.IT"}}));
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.message.find("email"), std::string::npos);
    EXPECT_NE(again.message.find("presente"), std::string::npos);
    // An address can also be taken without a registration through the form.
    ASSERT_TRUE(accounts->addRegisteredEmail("gia@example.it"));
    EXPECT_FALSE(accounts->registerUser(form({{"email", "gia@example.it"}})).ok);
}

TEST_F(AccountsTest, RefusesBadFieldsWithoutSayingPresente) {
    const std::pair<const std::string, std::string> cases[] = {
        {"email", ""},
        {"email", "mario"},
        {"email", "mario@example"},
        {"email", "ma rio@example.it"},
        {"email", "mario@@example.it"},
        {"email", std::string(250, 'a') + "@example.it"},
        {"password", "password"},
        {"password", ""},
        {"nome", std::string(101, 'x')},
        {"peso", "-3"},
        {"altezza", "1,80"},
        {"data_nascita", "01/01/1900"},
        {"babysafe", "true"},
        {"provincia_id", "1; DROP TABLE users"},
    };
    // Each case keeps the default email, so the successful registration after the loop also shows
    // that no refused form took that address.
    for (const auto& c : cases) {
        auto r = accounts->registerUser(form({c}));
        EXPECT_FALSE(r.ok) << c.first << "=" << c.second;
        EXPECT_FALSE(r.message.find("email") != std::string::npos &&
                     r.message.find("presente") != std::string::npos)
            << r.message;
    }
    // Names full of quotes are data like any other.
    EXPECT_TRUE(accounts->registerUser(form({{"nome", "D'Annunzio \"<x>\"'); --"}})).ok);
}

TEST_F(AccountsTest, FeedbackVoteFromZeroToFive) {
    struct Case {
        const char* vote;
        bool ok;
    };
    const Case cases[] = {{"0", true},   {"5", true}, {"3", true},    {"6", false},
                          {"-1", false}, {"", false}, {"2.5", false}, {"x", false}};
    // Counts the accepted votes, 3 with this table (0, 5 and 3), to prove at the end that refused
    // ones were not stored.
    int stored = 0;
    for (const Case& c : cases) {
        auto r = accounts->storeFeedback({{"vote", c.vote}, {"descrizione", "Bene l'app"}});
        EXPECT_EQ(r.ok, c.ok) << c.vote;
        stored += c.ok;
    }
    EXPECT_FALSE(accounts->storeFeedback({{"descrizione", "senza voto"}}).ok);
    EXPECT_EQ(accounts->feedbackCount(), stored);
}

}  // namespace
