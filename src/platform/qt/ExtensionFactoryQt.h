#pragma once
// The native extensions the window has: the iOS web view, emulated over the
// web engine. Its identifier is the app's setting, asked for when the app
// asks for the extension (settings may change it at start-up).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/WebSurfaceQt.h"
#include "runtime/services/NativeExtension.h"

namespace rt {
class Clock;
}

namespace qtfront {

class NativeWebViewExtensionQt;

class ExtensionFactoryQt : public rt::ExtensionFactory {
  public:
    ExtensionFactoryQt(rt::Clock& clock, WebSurfaceQt::Placement placement, double pointScale,
                       std::function<std::string()> webViewExtensionId)
        : clock_(clock),
          placement_(placement),
          pointScale_(pointScale),
          webViewId_(std::move(webViewExtensionId)) {}

    std::shared_ptr<rt::ExtensionContext> createExtensionContext(
        const std::string& extensionId, const std::string& contextType) override;

    // The web views made so far that still live.
    std::vector<std::shared_ptr<NativeWebViewExtensionQt>> webViews() const;
    // Statements given to the web views since the last call.
    std::vector<std::string> takeStatements();

  private:
    rt::Clock& clock_;
    WebSurfaceQt::Placement placement_;
    double pointScale_;
    std::function<std::string()> webViewId_;
    std::vector<std::weak_ptr<NativeWebViewExtensionQt>> created_;
    std::shared_ptr<std::vector<std::string>> journal_ =
        std::make_shared<std::vector<std::string>>();
    size_t taken_ = 0;
};

}  // namespace qtfront
