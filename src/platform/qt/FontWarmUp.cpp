#include "platform/qt/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace qtfront {

// fontconfig sets up its current configuration once, safely from any
// thread; a later caller finds it made.
FontWarmUp::FontWarmUp() : reader_([] { FcInit(); }) {}

FontWarmUp::~FontWarmUp() {
    if (reader_.joinable()) reader_.join();
}

}  // namespace qtfront
