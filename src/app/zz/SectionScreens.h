#pragma once
// The screens that goSection builds, in one place.
#include "zz/Contatti.h"
#include "zz/ContattiFaq.h"
#include "zz/InfoMain.h"
#include "zz/Meteo_mc.h"
#include "zz/PageGen.h"
#include "zz/ScreenCredits.h"
#include "zz/ScreenDirittiDoveri.h"
#include "zz/ScreenScopoApp.h"
#include "zz/ScreenSignUp.h"
