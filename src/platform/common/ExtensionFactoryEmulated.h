#pragma once
// Native extensions as a front end emulates them: each present extension is
// a maker registered under its id; any other id is absent, as on a device
// without it.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "runtime/services/NativeExtension.h"

namespace common {

class ExtensionFactoryEmulated : public rt::ExtensionFactory {
  public:
    using Maker =
        std::function<std::shared_ptr<rt::ExtensionContext>(const std::string& contextType)>;

    void add(const std::string& extensionId, Maker maker) {
        makers_[extensionId] = std::move(maker);
    }

    std::shared_ptr<rt::ExtensionContext> createExtensionContext(
        const std::string& extensionId, const std::string& contextType) override {
        auto it = makers_.find(extensionId);
        return it == makers_.end() ? nullptr : it->second(contextType);
    }

  private:
    std::map<std::string, Maker> makers_;
};

}  // namespace common
