#pragma once
// Native extensions as a front end emulates them: each emulated extension
// is a maker registered under a way to tell its id (the app may read the
// ids from its settings at start); any other id goes to the fallback
// factory, or is absent, as on a device without it.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/services/NativeExtension.h"

namespace common {

class ExtensionFactoryEmulated : public rt::ExtensionFactory {
  public:
    using Maker =
        std::function<std::shared_ptr<rt::ExtensionContext>(const std::string& contextType)>;

    explicit ExtensionFactoryEmulated(rt::ExtensionFactory* fallback = nullptr)
        : fallback_(fallback) {}

    void add(std::function<std::string()> extensionId, Maker maker) {
        makers_.emplace_back(std::move(extensionId), std::move(maker));
    }

    std::shared_ptr<rt::ExtensionContext> createExtensionContext(
        const std::string& extensionId, const std::string& contextType) override {
        for (const auto& [id, maker] : makers_)
            if (id() == extensionId) return maker(contextType);
        return fallback_ ? fallback_->createExtensionContext(extensionId, contextType) : nullptr;
    }

  private:
    rt::ExtensionFactory* fallback_;
    std::vector<std::pair<std::function<std::string()>, Maker>> makers_;
};

}  // namespace common
