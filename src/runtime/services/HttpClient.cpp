#include "runtime/services/HttpClient.h"

#include <cctype>

namespace rt {

std::string HttpResponse::header(const std::string& name) const {
    auto same = [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    };
    for (const auto& [key, value] : headers)
        if (same(key, name)) return value;
    return "";
}

}  // namespace rt
