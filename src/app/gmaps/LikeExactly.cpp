#include "gmaps/LikeExactly.h"

#include "zz/Globals.h"

std::string LikeExactly::clause(const std::string& column, const std::string& name,
                                bool inScript) {
    const bool wild = name.find_first_of("%_") != std::string::npos;
    std::string pattern;
    if (!wild) {
        pattern = name;
    } else {
        pattern.reserve(name.size() + 8);
        for (char c : name) {
            if (c == '%' || c == '_' || c == ESCAPE) pattern += ESCAPE;
            pattern += c;
        }
    }
    std::string out = column + " like '" + Globals::encodeUrlNames(pattern, !inScript) + "'";
    if (wild) out += std::string(" escape '") + ESCAPE + "'";
    return out;
}
