#pragma once
// The registration wizard of the first start: an introduction, then the
// account form, with two ways on: register at the account service or go on
// without registering. Either way a province is stored and the shell builds
// the main screen. The shell makes one at every start and drops it once the
// main screen is up.
#include <memory>

#include "runtime/display/MovieClip.h"
#include "runtime/display/Sprite.h"
#include "zz/AccountForm.h"

class SignUp : public rt::Sprite {
  public:
    static constexpr int STEP_INTRO = 3;
    static constexpr int STEP_ACCOUNT = 4;

    SignUp();
    // True exactly when the user data holds a "provincia_id", whatever its value.
    bool isSignedUp() const;
    void startRegistration();
    void showStep(int step);
    int currentStep() const { return step_; }

    rt::MovieClipPtr header;
    rt::SpritePtr formContainer;
    AccountForm form;

  private:
    void registerUser();
    void goOnWithoutRegistering();
    // "1" unless a province other than "0" is stored already.
    static void ensureProvince();
    rt::MovieClipPtr placeStep(const std::string& clipName);

    int step_ = 0;
};
