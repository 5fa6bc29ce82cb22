/*
 * Plays the native side of extensions for tests. The factory makes contexts only for ids made
 * available, and a context logs calls and answers them from tables the test fills. The factory
 * shares ownership of the contexts it makes, so a test can inspect one after the app lets go of
 * it.
 */
#include "platform/headless/ExtensionFake.h"

#include "runtime/display/BitmapData.h"
#include "runtime/events/EventTypes.h"

namespace headless {

nlohmann::json ExtensionContextFake::call(const std::string& function,
                                          const std::vector<nlohmann::json>& args) {
    calls.push_back({function, args});
    // A handler wins over a fixed result; with neither, the reply is JSON null.
    if (auto h = handlers_.find(function); h != handlers_.end()) return h->second(args);
    if (auto r = results_.find(function); r != results_.end()) return r->second;
    return nullptr;
}

nlohmann::json ExtensionContextFake::callWithPicture(const std::string& function,
                                                     rt::BitmapData& picture,
                                                     const std::vector<nlohmann::json>& args) {
    // A 64 by 32 picture with the argument "a" is logged as 64, 32, "a".
    std::vector<nlohmann::json> recorded = {picture.width(), picture.height()};
    recorded.insert(recorded.end(), args.begin(), args.end());
    calls.push_back({function, recorded});
    if (onPicture) onPicture(function, picture);
    // Handlers are not consulted for picture calls, only fixed results.
    if (auto r = results_.find(function); r != results_.end()) return r->second;
    return nullptr;
}

void ExtensionContextFake::emitStatus(const std::string& code, const std::string& level) {
    rt::StatusEvent e(rt::EventType::STATUS, code, level);
    dispatchEvent(e);
}

std::vector<ExtensionContextFake::Call> ExtensionContextFake::callsOf(
    const std::string& function) const {
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.function == function) out.push_back(c);
    return out;
}

std::shared_ptr<rt::ExtensionContext> ExtensionFactoryFake::createExtensionContext(
    const std::string& extensionId, const std::string& contextType) {
    if (!available_.count(extensionId)) return nullptr;
    auto ctx = std::make_shared<ExtensionContextFake>(extensionId, contextType);
    contexts_.push_back(ctx);
    // The context is already stored, so last() finds it from inside onCreate.
    if (onCreate) onCreate(*ctx);
    return ctx;
}

std::shared_ptr<ExtensionContextFake> ExtensionFactoryFake::last(
    const std::string& extensionId) const {
    // Searched from the newest, as one id may have several contexts.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
        if ((*it)->extensionId == extensionId) return *it;
    return nullptr;
}

}  // namespace headless
