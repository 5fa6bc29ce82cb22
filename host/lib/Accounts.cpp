/*
 * Checks sign-up and rating forms and keeps them in one SQLite database, where passwords can later
 * be verified. Opening creates the tables; after that a form is validated field by field, then
 * written through a small statement wrapper with bound values. The lower-cased e-mail is the key
 * that registration, hash lookup and password check share, and a password takes the same path of
 * lower-casing and salted hashing when stored and when checked. Once open, the connection is used
 * only under the mutex, while validation and the slow hashing stay outside it.
 */
#include "Accounts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <cctype>
#include <vector>

namespace host {

namespace {

// The UNIQUE on email_key is what refuses a second registration. The iteration count is kept with
// each user, so a hash stays checkable after the configured count changes.
const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS users(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " email_key TEXT NOT NULL UNIQUE, email TEXT NOT NULL, nome TEXT, cognome TEXT, sesso TEXT,"
    " peso TEXT, altezza TEXT, data_nascita TEXT, tipo_bicicletta TEXT, babysafe TEXT,"
    " facebook_id TEXT, facebook_name TEXT, provincia_id TEXT, password_salt TEXT NOT NULL,"
    " password_hash TEXT NOT NULL, password_iterations INTEGER NOT NULL, created TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS feedback(id INTEGER PRIMARY KEY AUTOINCREMENT, vote INTEGER NOT "
    "NULL,"
    " descrizione TEXT, from_app TEXT, userid TEXT, version TEXT, device_type TEXT, nome TEXT,"
    " email TEXT, created TEXT NOT NULL);";

// A missing field reads as empty text, so each check below decides for itself whether empty is
// allowed.
std::string field(const FormFields& f, const std::string& name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7f have
    // where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string hex(const unsigned char* data, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

bool validEmail(const std::string& e) {
    if (e.size() < 6 || e.size() > 254) return false;
    const size_t at = e.find('@');
    if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = e.substr(at + 1);
    const size_t dot = domain.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 2 > domain.size() ||
        domain.find("..") != std::string::npos)
        return false;
    for (char c : e) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses blanks, control characters and characters that quote or separate addresses.
        // Bytes above 0x7f pass.
        if (u <= 0x20 || u == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == ',' ||
            c == ';')
            return false;
    }
    return true;
}

bool isDigest(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Empty passes because the field is optional. Otherwise at most 8 characters with one dot at most
// and at least one digit: 72.5 passes, a lone dot does not.
bool isDecimal(const std::string& s) {
    if (s.empty()) return true;
    size_t dots = 0, digits = 0;
    for (char c : s) {
        if (c == '.')
            ++dots;
        else if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else
            return false;
    }
    return dots <= 1 && digits > 0 && s.size() <= 8;
}

// Empty passes. Otherwise only the shape is checked: ten characters, dashes at 4 and 7, digits
// elsewhere.
bool isDate(const std::string& s) {
    if (s.empty()) return true;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool isInteger(const std::string& s, long min, long max) {
    // The six-character cap and the digit test come before stol, so it can neither throw nor
    // overflow. Empty fails here, so a caller with an optional field must test for empty first.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long v = std::stol(s);
    return v >= min && v <= max;
}

// The salt goes in as its hex text, not as the raw bytes, so storing and checking must both pass
// that text. The result is 64 hex digits.
std::string hashDigest(const std::string& digest, const std::string& salt, int iterations) {
    unsigned char out[32];
    PKCS5_PBKDF2_HMAC(digest.data(), static_cast<int>(digest.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out, out);
    return hex(out, sizeof out);
}

// Owns one prepared statement. Methods declare it after the lock, so it is finalised before the
// mutex is released. If preparing fails the handle stays null and step() reports the error, which
// is why callers check only step().
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st_, nullptr); }
    ~Statement() { sqlite3_finalize(st_); }
    Statement& bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because callers bind temporaries
        // that are gone before step().
        sqlite3_bind_text(st_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int i, long long v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
    std::string text(int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        return p ? p : "";
    }
    long long integer(int col) { return sqlite3_column_int64(st_, col); }

  private:
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace

std::unique_ptr<Accounts> Accounts::open(const std::string& path, std::string& error,
                                         int pbkdf2Iterations) {
    std::unique_ptr<Accounts> a(new Accounts());
    a->iterations_ = pbkdf2Iterations;
    if (sqlite3_open_v2(path.c_str(), &a->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // Returning null here still runs the destructor, which closes the handle SQLite usually
        // hands out even when opening fails.
        error = "cannot open " + path;
        return nullptr;
    }
    sqlite3_busy_timeout(a->db_, 2000);
    char* msg = nullptr;
    if (sqlite3_exec(a->db_, SCHEMA, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = path + ": " + (msg ? msg : "cannot create the tables");
        sqlite3_free(msg);
        return nullptr;
    }
    return a;
}

Accounts::~Accounts() {
    if (db_) sqlite3_close(db_);
}

// The first failed check decides the message, and nothing is written until all have passed. Only
// email and password are required.
Accounts::Registration Accounts::registerUser(const FormFields& form) {
    const std::string email = field(form, "email");
    const std::string password = field(form, "password");
    struct Limit {
        const char* name;
        size_t max;
    };
    for (const Limit& l :
         {Limit{"nome", 100}, Limit{"cognome", 100}, Limit{"sesso", 10},
          Limit{"tipo_bicicletta", 50}, Limit{"facebook_id", 64}, Limit{"facebook_name", 200}})
        if (field(form, l.name).size() > l.max)
            return {false, "", std::string("Dati non validi: ") + l.name + " troppo lungo"};
    if (!validEmail(email)) return {false, "", "Indirizzo email non valido"};
    if (!isDigest(password)) return {false, "", "Dati non validi: password"};
    if (!isDecimal(field(form, "peso")) || !isDecimal(field(form, "altezza")))
        return {false, "", "Dati non validi: peso o altezza"};
    if (!isDate(field(form, "data_nascita"))) return {false, "", "Dati non validi: data_nascita"};
    const std::string babysafe = field(form, "babysafe");
    if (!babysafe.empty() && babysafe != "0" && babysafe != "1")
        return {false, "", "Dati non validi: babysafe"};
    const std::string provincia = field(form, "provincia_id");
    if (!provincia.empty() && !isInteger(provincia, 0, 999999))
        return {false, "", "Dati non validi: provincia_id"};

    unsigned char saltBytes[16];
    if (RAND_bytes(saltBytes, sizeof saltBytes) != 1)
        return {false, "", "Servizio non disponibile"};
    const std::string salt = hex(saltBytes, sizeof saltBytes);
    // Lower-casing lets a digest sent in either letter case match later. Hashing is done before
    // the lock so other calls do not wait for it.
    const std::string hash = hashDigest(lower(password), salt, iterations_);

    std::lock_guard lock(mutex_);
    Statement st(db_,
                 "INSERT INTO users(email_key, email, nome, cognome, sesso, peso, altezza,"
                 " data_nascita, tipo_bicicletta, babysafe, facebook_id, facebook_name,"
                 " provincia_id, password_salt, password_hash, password_iterations, created)"
                 " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,strftime('%Y-%m-%d %H:%M:%S','now'))");
    st.bind(1, lower(email)).bind(2, email);
    // The names must follow the column list of the INSERT: they take parameters 3 to 13, then
    // salt, hash and iterations take 14 to 16.
    int i = 3;
    for (const char* name :
         {"nome", "cognome", "sesso", "peso", "altezza", "data_nascita", "tipo_bicicletta",
          "babysafe", "facebook_id", "facebook_name", "provincia_id"})
        st.bind(i++, field(form, name));
    st.bind(i++, salt).bind(i++, hash).bind(i++, static_cast<long long>(iterations_));
    const int rc = st.step();
    // The insert itself detects the duplicate, with no lookup beforehand that another writer could
    // outrun.
    if (rc == SQLITE_CONSTRAINT) return {false, "", "L'indirizzo email risulta già presente"};
    if (rc != SQLITE_DONE) return {false, "", "Servizio non disponibile"};
    // Read while the lock is held, so no other insert on this connection can change the id first.
    return {true, std::to_string(sqlite3_last_insert_rowid(db_)), ""};
}

Accounts::Feedback Accounts::storeFeedback(const FormFields& q) {
    const std::string vote = field(q, "vote");
    if (!isInteger(vote, 0, 5)) return {false, "vote must be a whole number from 0 to 5"};
    if (field(q, "descrizione").size() > 4000) return {false, "descrizione is too long"};
    for (const char* name : {"from_app", "userid", "version", "device_type", "nome", "email"})
        if (field(q, name).size() > 254) return {false, std::string(name) + " is too long"};
    std::lock_guard lock(mutex_);
    Statement st(
        db_,
        "INSERT INTO feedback(vote, descrizione, from_app, userid, version, device_type,"
        " nome, email, created) VALUES(?,?,?,?,?,?,?,?,strftime('%Y-%m-%d %H:%M:%S','now'))");
    // The range check above has already accepted the text, so stoll cannot throw.
    st.bind(1, std::stoll(vote));
    int i = 2;
    for (const char* name :
         {"descrizione", "from_app", "userid", "version", "device_type", "nome", "email"})
        st.bind(i++, field(q, name));
    if (st.step() != SQLITE_DONE) return {false, "the rating could not be stored"};
    return {true, ""};
}

// The empty hash and zero iterations make an account that checkPassword always refuses. An address
// already present is left unchanged and still returns true.
bool Accounts::addRegisteredEmail(const std::string& email) {
    unsigned char saltBytes[16];
    RAND_bytes(saltBytes, sizeof saltBytes);
    std::lock_guard lock(mutex_);
    Statement st(
        db_,
        "INSERT OR IGNORE INTO users(email_key, email, password_salt, password_hash,"
        " password_iterations, created) VALUES(?,?,?,'',0,strftime('%Y-%m-%d %H:%M:%S','now'))");
    st.bind(1, lower(email)).bind(2, email).bind(3, hex(saltBytes, sizeof saltBytes));
    return st.step() == SQLITE_DONE;
}

std::optional<std::string> Accounts::storedPasswordHash(const std::string& email) {
    std::lock_guard lock(mutex_);
    Statement st(db_, "SELECT password_hash FROM users WHERE email_key = ?");
    st.bind(1, lower(email));
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return st.text(0);
}

bool Accounts::checkPassword(const std::string& email, const std::string& digest) {
    std::string salt, hash;
    long long iterations = 0;
    {
        // The row is copied out in this short scope, so the lock is free again before the hash is
        // computed.
        std::lock_guard lock(mutex_);
        Statement st(db_,
                     "SELECT password_salt, password_hash, password_iterations FROM users WHERE "
                     "email_key = ?");
        st.bind(1, lower(email));
        if (st.step() != SQLITE_ROW) return false;
        salt = st.text(0);
        hash = st.text(1);
        iterations = st.integer(2);
    }
    if (iterations <= 0 || hash.empty()) return false;
    // Uses the count stored with the user, not iterations_, so older rows still verify.
    const std::string computed = hashDigest(lower(digest), salt, static_cast<int>(iterations));
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    // Its running time does not depend on where they differ.
    return computed.size() == hash.size() &&
           CRYPTO_memcmp(computed.data(), hash.data(), hash.size()) == 0;
}

int Accounts::feedbackCount() {
    std::lock_guard lock(mutex_);
    Statement st(db_, "SELECT count(*) FROM feedback");
    return st.step() == SQLITE_ROW ? static_cast<int>(st.integer(0)) : 0;
}

}  // namespace host
