#pragma once
// A street name compared with LIKE as the name itself. LIKE ignores the
// letter case, which a name looked up by hand wants; but a name holding a
// '%' or a '_' would be a pattern that finds other streets too (and, with
// many of them, a slow one). Such a name gets its wildcards made plain by
// an ESCAPE character; a name without any is written as it is.
#include <string>

class LikeExactly {
  public:
    static constexpr char ESCAPE = '!';

    // "<column> like '<name>'", with " escape '!'" after it when the name
    // has a wildcard. inScript: the clause sits in a double-quoted script
    // text (a layer's style), its escapes escaped once more.
    static std::string clause(const std::string& column, const std::string& name, bool inScript);
};
