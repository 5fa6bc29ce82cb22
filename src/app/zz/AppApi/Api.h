#pragma once
// The client of the maker's account service: registers the user with a POST
// of form fields and reads the XML answer. The outcome is announced with one
// of three events; the client shows nothing itself. One request at a time:
// a new registration replaces the one held. Event thread only.
#include <memory>
#include <string>

#include "runtime/events/EventDispatcher.h"
#include "runtime/services/HttpClient.h"

class Api : public rt::EventDispatcher {
  public:
    static constexpr const char* REGISTER_COMPLETE = "register complete";
    static constexpr const char* REGISTER_ERROR = "register error";
    // The service refused the e-mail because it is already registered.
    static constexpr const char* REGISTER_FB_ERROR = "register fb error";
    // A user number is a handful of digits; one longer than this is no
    // number of the service's, and is not stored.
    static constexpr std::size_t MAX_USER_ID_LENGTH = 64;

    Api();
    ~Api() override;

    void doRegistration(const std::string& nome, const std::string& cognome,
                        const std::string& email, const std::string& password,
                        const std::string& sesso, double peso, double altezza,
                        const std::string& dataNascita, const std::string& tipoBicicletta,
                        bool babysafe, const std::string& facebookId,
                        const std::string& facebookName);

    // Whether a registration is waiting for its answer.
    bool isBusy() const { return request_ != 0; }

    // 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
    static std::string md5Hex(const std::string& bytes);
    // A number as the form sends it: no fraction when it has none.
    static std::string decimal(double value);

  private:
    void onReply(const rt::HttpResponse& response);

    rt::HttpRequestId request_ = 0;
    // Answers that outlive the client fall silent.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
