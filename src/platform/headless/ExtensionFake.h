#pragma once
// Native extensions for tests: a context records every call, answers from a
// table of results or a handler, and lets the test raise status reports.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/services/NativeExtension.h"

namespace headless {

class ExtensionContextFake : public rt::ExtensionContext {
  public:
    struct Call {
        std::string function;
        std::vector<nlohmann::json> args;
    };
    using Handler = std::function<nlohmann::json(const std::vector<nlohmann::json>&)>;

    ExtensionContextFake(std::string extensionId, std::string contextType)
        : extensionId(std::move(extensionId)), contextType(std::move(contextType)) {}

    nlohmann::json call(const std::string& function,
                        const std::vector<nlohmann::json>& args = {}) override;
    // Recorded as a call whose arguments are the picture's width and height;
    // onPicture, when set, draws into it.
    nlohmann::json callWithPicture(const std::string& function, rt::BitmapData& picture,
                                   const std::vector<nlohmann::json>& args = {}) override;
    void dispose() override { disposed = true; }

    // Dispatches StatusEvent(STATUS, code, level) now.
    void emitStatus(const std::string& code, const std::string& level = {});

    void setResult(const std::string& function, nlohmann::json result) {
        results_[function] = std::move(result);
    }
    void setHandler(const std::string& function, Handler h) { handlers_[function] = std::move(h); }
    std::function<void(const std::string& function, rt::BitmapData& picture)> onPicture;
    std::vector<Call> callsOf(const std::string& function) const;

    const std::string extensionId;
    const std::string contextType;
    std::vector<Call> calls;
    bool disposed = false;

  private:
    std::map<std::string, nlohmann::json> results_;
    std::map<std::string, Handler> handlers_;
};

class ExtensionFactoryFake : public rt::ExtensionFactory {
  public:
    // Only extensions made available are present; others answer null.
    void makeAvailable(const std::string& extensionId) { available_.insert(extensionId); }
    std::shared_ptr<rt::ExtensionContext> createExtensionContext(
        const std::string& extensionId, const std::string& contextType) override;

    // Runs on every new context, to set results before the app calls.
    std::function<void(ExtensionContextFake&)> onCreate;
    const std::vector<std::shared_ptr<ExtensionContextFake>>& contexts() const { return contexts_; }
    std::shared_ptr<ExtensionContextFake> last(const std::string& extensionId) const;

  private:
    std::set<std::string> available_;
    std::vector<std::shared_ptr<ExtensionContextFake>> contexts_;
};

}  // namespace headless
