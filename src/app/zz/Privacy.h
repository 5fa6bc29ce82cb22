#pragma once
// The privacy notice the registration forms show. The text is a constant
// document held by the app: a root "testo" with one "t" whose text is the
// notice, paragraphs separated by line breaks.
#include <string>

class Privacy {
  public:
    Privacy() = delete;
    static std::string getText();
    // The document itself, as kept.
    static const char* const XML;
};
