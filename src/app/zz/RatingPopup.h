#pragma once
// The rating form: five stars and a comment, sent to the maker's feedback
// service. Its box "cont" shows the form (frame 1), the sending state
// (frame 2) and the result (frame 3).
#include <memory>
#include <string>

#include "runtime/display/MovieClip.h"
#include "runtime/services/HttpClient.h"

class RatingPopup : public rt::MovieClip {
  public:
    static constexpr const char* TXT_SENDING = "Invio in corso...";
    static constexpr const char* TXT_SENT = "Valutazione inviata correttamente";
    static constexpr const char* TXT_FAILED = "Errore durante l'invio.";
    // The e-mail sent in place of one the form does not ask for.
    static inline std::string placeholderEmail = "app-feedback@tormello.example";

    // The drawn parts of the library clip "popup_rating" become its own.
    RatingPopup();
    ~RatingPopup() override;
    int vote() const { return vote_; }
    void setVote(int stars);
    void send();
    // "ios" when the system's description names an iPhone, otherwise "android".
    static std::string deviceType();

  private:
    void layout();
    void onReply(const rt::HttpResponse& response);
    void showResult(const std::string& text, bool backToForm);
    rt::MovieClipPtr cont() const;

    int vote_ = 0;
    rt::HttpRequestId request_ = 0;
    rt::ListenerId addedListener_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
