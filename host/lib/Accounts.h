#pragma once
// The account and feedback services: registered users and the ratings sent
// from the app, kept in their own SQLite file beside the road data.
//
// The password field arrives as the app's MD5 digest; it is never stored as
// it came, only as a salted PBKDF2-SHA256 hash of it.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace host {

using FormFields = std::multimap<std::string, std::string>;

class Accounts {
  public:
    // ":memory:" keeps everything in memory (tests, scenarios).
    static std::unique_ptr<Accounts> open(const std::string& path, std::string& error,
                                          int pbkdf2Iterations = 60000);
    ~Accounts();

    struct Registration {
        bool ok = false;
        std::string userId;   // when ok
        std::string message;  // when refused
    };
    // Validates and stores a registration; an e-mail registered before (in
    // any letter case) is refused with a message holding "email" and "presente".
    Registration registerUser(const FormFields& form);

    struct Feedback {
        bool ok = false;
        std::string message;
    };
    Feedback storeFeedback(const FormFields& query);

    // For tests and scenarios.
    bool addRegisteredEmail(const std::string& email);
    std::optional<std::string> storedPasswordHash(const std::string& email);
    bool checkPassword(const std::string& email, const std::string& digest);
    int feedbackCount();

  private:
    Accounts() = default;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    int iterations_ = 60000;
};

}  // namespace host
