#pragma once
// The sign-up page, laid over the info menu, on which a user who went on
// without registering at the first start can register later. It shows the
// wizard's account form; the navigation bar is hidden while it is up.
#include "zz/AccountForm.h"
#include "zz/PageGen.h"

class ScreenSignUp : public PageGen {
  public:
    static constexpr const char* TXT_REGISTERED = "Registrazione effettuata correttamente.";
    // Between the header and the form, in artwork pixels.
    static constexpr double FORM_MARGIN = 16;

    ScreenSignUp() { name = "ScreenSignUp"; }
    // Shows the navigation bar again and takes the page off the content layer.
    void restoreNavBar();
    AccountForm form;

  protected:
    void customInit() override;

  private:
    void leave();
    void registerUser();
};
