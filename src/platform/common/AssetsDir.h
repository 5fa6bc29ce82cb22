#pragma once
#include <string>

namespace common {

// The application directory: $TORMELLO_ASSETS, else assets/ two folders up
// from the program (<build>/bin/tormello), else the source tree's assets/.
std::string findAssetsDir();

// The folder the program runs from, or empty when unknown.
std::string programDir();

}  // namespace common
