#pragma once
// The native iOS web view extension as a headless run emulates it, over a
// fake extension context: it keeps the view's address, viewport and
// visibility, records the statements it evaluates, finishes each load at the
// next clock step with "FINISH_LOAD", and lets the script act as the page:
// an "as3:" address is not followed but reported as "JS_TRIGGER_AS3" with
// the rest of the address, any other as "LOCATION_CHANGE".
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/Geometry.h"

namespace rt {
class Clock;
}

namespace headless {

class ExtensionContextFake;
class ExtensionFactoryFake;

class NativeWebViewEmulation {
  public:
    static constexpr const char* NATIVE_SCHEME = "as3:";

    // Makes the extension available on the factory under extensionId.
    NativeWebViewEmulation(ExtensionFactoryFake& factory, std::string extensionId,
                           rt::Clock& clock);
    ~NativeWebViewEmulation();

    // True once the app has made its context (it runs the native variant).
    bool live() const;
    std::shared_ptr<ExtensionContextFake> context() const;

    // The page sets its location to url; true when the view moved there.
    bool pageSets(const std::string& url);
    // The native side sends a status report.
    bool report(const std::string& code, const std::string& level);

    std::vector<std::string> takeStatements();
    bool shown() const { return shown_; }
    rt::Rect viewPort() const { return viewPort_; }
    const std::string& location() const { return location_; }

    std::uint32_t pictureArgb = 0xFFE8E4DC;

  private:
    void attach(ExtensionContextFake& context);

    ExtensionFactoryFake& factory_;
    std::string extensionId_;
    rt::Clock& clock_;
    std::weak_ptr<ExtensionContextFake> context_;
    std::vector<std::string> statements_;
    size_t taken_ = 0;
    std::string location_;
    rt::Rect viewPort_;
    bool shown_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace headless
