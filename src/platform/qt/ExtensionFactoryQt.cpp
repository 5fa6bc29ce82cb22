/*
 * Hands out a web view extension when the requested identifier equals what webViewId_ answers at
 * that moment, and null otherwise. Views put their statements into one journal, which
 * takeStatements reads from where it last stopped. Views are held weakly, so webViews lists only
 * those kept alive elsewhere.
 */
#include "platform/qt/ExtensionFactoryQt.h"

#include "platform/qt/NativeWebViewExtensionQt.h"

namespace qtfront {

std::shared_ptr<rt::ExtensionContext> ExtensionFactoryQt::createExtensionContext(
    const std::string& extensionId, const std::string&) {
    if (!webViewId_ || extensionId.empty() || extensionId != webViewId_()) return nullptr;
    auto view = std::make_shared<NativeWebViewExtensionQt>(clock_, placement_, pointScale_);
    // The callback holds the journal itself, not the factory, so a view that outlives the factory
    // can still write.
    view->onStatement = [journal = journal_](const std::string& s) { journal->push_back(s); };
    created_.push_back(view);
    return view;
}

std::vector<std::shared_ptr<NativeWebViewExtensionQt>> ExtensionFactoryQt::webViews() const {
    std::vector<std::shared_ptr<NativeWebViewExtensionQt>> out;
    for (const auto& w : created_)
        if (auto v = w.lock()) out.push_back(v);
    return out;
}

std::vector<std::string> ExtensionFactoryQt::takeStatements() {
    std::vector<std::string> out(journal_->begin() + static_cast<std::ptrdiff_t>(taken_),
                                 journal_->end());
    taken_ = journal_->size();
    return out;
}

}  // namespace qtfront
