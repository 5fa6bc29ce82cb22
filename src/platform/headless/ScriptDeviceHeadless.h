#pragma once
// The script's device on the virtual clock: time passes in frame steps, and
// before each step the device waits in real time for the answers of the
// network and of the app's worker threads, so that work taking real time
// costs no virtual time. The map page is the fake web view attached to the
// stage (or, in bitmap mode, the live one off it), or, when the app runs its
// iOS variant, the emulated native web view.
#include <memory>
#include <vector>

#include "platform/common/ScriptDevice.h"

namespace common {
class HostedApp;
class HttpClientRecorder;
class ScreenshotRenderer;
}  // namespace common

namespace headless {

class TestServices;
class NativeWebViewEmulation;

class ScriptDeviceHeadless : public common::ScriptDevice {
  public:
    // None owned; app and screenshots may be null.
    ScriptDeviceHeadless(TestServices& services, common::HttpClientRecorder& recorder,
                         common::HostedApp* app, common::ScreenshotRenderer* screenshots,
                         long networkWaitMs);
    ~ScriptDeviceHeadless() override;

    rt::Stage& stage() override;
    rt::Clock& clock() override;
    void passTime(double ms) override;
    void settle() override;
    std::vector<rt::Rect> areasAboveStage() override;
    PageReply pageNavigate(const std::string& url) override;
    std::vector<std::string> takeStatements() override;
    bool nativeReport(const std::string& code, const std::string& level,
                      std::string& error) override;
    bool writeScreenshot(const std::string& file, std::string& error) override;

    std::vector<std::pair<std::string, std::string>> takeNotifications() override;

  protected:
    common::ScriptedPositionSource* positionSource() override;
    common::UrlOpenerRecorder* openedRecord() override;

  private:
    void settleNetwork();

    TestServices& services_;
    common::HttpClientRecorder& recorder_;
    common::HostedApp* app_;
    common::ScreenshotRenderer* screenshots_;
    long networkWaitMs_;
    // The native web view of the iOS variant, when the app asks for it.
    std::unique_ptr<NativeWebViewEmulation> native_;
};

}  // namespace headless
