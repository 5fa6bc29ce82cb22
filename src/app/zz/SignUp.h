#pragma once
// The registration wizard of the first start. For now it only decides
// whether the user counts as signed up and, when not, ends at once the way
// the wizard ends (a province stored, then the main screen); the
// introduction and the account form come with the registration screens.
#include "runtime/display/Sprite.h"

class SignUp : public rt::Sprite {
public:
    SignUp() { name = "signup"; }
    // True exactly when the user data holds a "provincia_id", whatever its value.
    bool isSignedUp() const;
    void startRegistration();
};
