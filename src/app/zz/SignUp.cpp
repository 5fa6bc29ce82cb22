#include "zz/SignUp.h"

#include "Tormello.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

bool SignUp::isSignedUp() const {
    Tormello* root = Globals::myRoot;
    return root && root->sqlDb && root->sqlDb->readUserData("provincia_id").has_value();
}

void SignUp::startRegistration() {
    Tormello* root = Globals::myRoot;
    if (!root) return;
    if (root->sqlDb) {
        root->sqlDb->writePrefsValue("legendaVisualizzata", false);
        auto stored = root->sqlDb->readUserData("provincia_id");
        if (!stored || *stored == "0") root->sqlDb->saveUserData("provincia_id", "1");
    }
    root->initUI();
}
