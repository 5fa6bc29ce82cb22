/*
 * Puts the Tormello root object behind the HostedApp interface. Until start has run there is no
 * root, so the state is an empty object and the app counts as idle. Host and settings go to
 * Globals instead of this object, which is why the destructor clears the overrides.
 */
#include <memory>

#include "Tormello.h"
#include "platform/common/HostedApp.h"
#include "platform/common/RunnerOptions.h"
#include "runtime/display/Stage.h"
#include "zz/Globals.h"
#include "zz/SqlDb.h"

namespace common {

namespace {

class TormelloApp : public HostedApp {
  public:
    ~TormelloApp() override {
        // Dropping root_ releases only this object's share, so the root is first taken off its
        // parent, if it has one.
        if (root_ && root_->parent()) root_->parent()->removeChild(root_.get());
        Globals::clearSettingOverrides();
    }
    void setHostRoot(const std::string& url) override { Globals::setHostRoot(url); }
    bool setSetting(const std::string& name, const std::string& value,
                    std::string& error) override {
        return Globals::setSetting(name, value, error);
    }
    void start(rt::Stage& stage) override {
        root_ = Tormello::create();
        // A name the root already carries is kept.
        if (root_->name.empty()) root_->name = "tormello";
        stage.addChild(root_);
    }
    nlohmann::json describeState() const override {
        return root_ ? root_->describeState() : nlohmann::json::object();
    }
    std::string hostUrl() const override { return Globals::hostUrl; }
    std::string webViewExtensionId() const override { return Globals::uiWebViewExtensionId; }
    std::string deviceInfoExtensionId() const override { return Globals::deviceInfoExtensionId; }
    bool busyInBackground() const override {
        return root_ && root_->sqlDb && root_->sqlDb->waitingForWorker();
    }

  private:
    std::shared_ptr<Tormello> root_;
};

}  // namespace

bool applyStartOptions(const RunnerOptions& options, HostedApp& app, std::string& error) {
    if (!options.host.empty()) app.setHostRoot(options.host);
    for (const auto& [name, value] : options.settings) {
        std::string why;
        // The first refused setting ends the loop; the host and the settings before it stay
        // applied.
        if (!app.setSetting(name, value, why)) {
            error = "--set " + name + "=" + value + ": " + why;
            return false;
        }
    }
    return true;
}

std::unique_ptr<HostedApp> makeTormelloApp() {
    return std::make_unique<TormelloApp>();
}

}  // namespace common
