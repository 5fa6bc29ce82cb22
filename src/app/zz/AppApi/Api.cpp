#include "zz/AppApi/Api.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include <openssl/evp.h>
#include <pugixml.hpp>

#include "Tormello.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

Api::Api() = default;

Api::~Api() {
    *alive_ = false;
    // The pending callback captures this, so it is cancelled here. The service is tested first
    // because the client may be destroyed when no HTTP service is present.
    if (request_ != 0 && rt::Runtime::services().http) rt::Runtime::http().cancel(request_);
}

std::string Api::md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The chain stops at the first step that fails, a null context included, and freeing a null
    // context is harmless. The caller then gets an empty string.
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first: 0x3f becomes "3f", so the 16 bytes of the
    // digest give 32 digits.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// 72.0 gives "72" and 72.5 gives "72.5". Whole numbers from 1e15 up take the second format, so
// 1e15 itself gives "1e+15". NaN and the infinities become "0".
std::string Api::decimal(double value) {
    if (!std::isfinite(value)) return "0";
    char buf[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", value);
    else
        std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

void Api::doRegistration(const std::string& nome, const std::string& cognome,
                         const std::string& email, const std::string& password,
                         const std::string& sesso, double peso, double altezza,
                         const std::string& dataNascita, const std::string& tipoBicicletta,
                         bool babysafe, const std::string& facebookId,
                         const std::string& facebookName) {
    rt::HttpRequest request;
    request.method = "POST";
    request.url = Globals::registerUrl;
    request.fields = {
        {"nome", nome},
        {"cognome", cognome},
        {"email", email},
        {"password", md5Hex(password)},
        {"sesso", sesso},
        {"peso", decimal(peso)},
        {"altezza", decimal(altezza)},
        {"data_nascita", dataNascita},
        {"tipo_bicicletta", tipoBicicletta},
        {"babysafe", babysafe ? "1" : "0"},
        {"facebook_id", facebookId},
        {"facebook_name", facebookName},
        {"provincia_id", std::to_string(Globals::provinciaSelectedId)},
    };
    // This has to come before the send, which overwrites the id needed to cancel the old request.
    if (request_ != 0) rt::Runtime::http().cancel(request_);
    std::weak_ptr<bool> alive = alive_;
    request_ = rt::Runtime::http().send(std::move(request),
                                        [this, alive](const rt::HttpResponse& response) {
                                            if (alive.expired()) return;
                                            onReply(response);
                                        });
}

void Api::onReply(const rt::HttpResponse& response) {
    request_ = 0;
    if (!response.ok()) {
        dispatchEvent(REGISTER_ERROR);
        return;
    }
    pugi::xml_document doc;
    // A reply that is no XML document is a failed registration like any other.
    if (!doc.load_string(response.body.c_str()) || !doc.document_element()) {
        dispatchEvent(REGISTER_ERROR);
        return;
    }
    const pugi::xml_node root = doc.document_element();
    std::string status = root.attribute("status").as_string();
    for (char& c : status) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (status == "OK") {
        const std::string userId = root.child("messages")
                                       .child("userlist")
                                       .child("user")
                                       .child("user_id")
                                       .text()
                                       .as_string();
        // An acceptance without a user number gives the app nothing to keep,
        // and one with a "number" of megabytes nothing it should.
        if (userId.empty() || userId.size() > MAX_USER_ID_LENGTH) {
            dispatchEvent(REGISTER_ERROR);
            return;
        }
        Globals::user_id = userId;
        if (Globals::myRoot && Globals::myRoot->sqlDb)
            Globals::myRoot->sqlDb->saveUserData("userid", userId);
        dispatchEvent(REGISTER_COMPLETE);
        return;
    }
    if (response.body.find("email") != std::string::npos &&
        response.body.find("presente") != std::string::npos) {
        dispatchEvent(REGISTER_FB_ERROR);
        return;
    }
    dispatchEvent(REGISTER_ERROR);
}
