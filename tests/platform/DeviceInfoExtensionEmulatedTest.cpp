#include "platform/common/DeviceInfoExtensionEmulated.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/events/Event.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace {

using common::DeviceInfoExtensionEmulated;

TEST(DeviceInfoExtensionEmulatedTest, TheVersionIsTheFirstNumberAfterAndroid) {
    const std::pair<const char*, const char*> cases[] = {
        {"Android 2.3.6", "2.3.6"},
        {"Android 4.0.4 (Ice Cream)", "4.0.4"},
        {"Android OS 10", "10"},
        // The kernel's number comes first and is not the system's.
        {"Linux 3.0.31 Android 4.0.4", "4.0.4"},
        {"Linux 3.4.0 Android 2.3.6", "2.3.6"},
        {"Linux 3.0.31 Android", ""},
        {"Android", ""},
        {"", ""},
    };
    for (const auto& [os, version] : cases)
        EXPECT_EQ(DeviceInfoExtensionEmulated::versionOf(os), version) << os;
}

// Records each status event as "code level". The listener holds a pointer to this object, so it
// must stay alive and in place while the extension can still dispatch.
struct Heard {
    std::vector<std::string> reports;
    void listen(rt::ExtensionContext& ext) {
        ext.addEventListener(rt::EventType::STATUS, [this](rt::Event& e) {
            auto& s = static_cast<rt::StatusEvent&>(e);
            reports.push_back(s.code + " " + s.level);
        });
    }
};

TEST(DeviceInfoExtensionEmulatedTest, ParseReportsTheVersionOnTheEventThreadLater) {
    rt::Clock clock;
    DeviceInfoExtensionEmulated ext(clock, "Android 2.3.6");
    Heard heard;
    heard.listen(ext);
    EXPECT_TRUE(ext.call("setDebug", {false}).is_null());
    EXPECT_TRUE(ext.call("parse").is_null());
    // Checked before the queue runs, which proves that the call itself dispatched nothing.
    EXPECT_TRUE(heard.reports.empty()) << "reported inside the call";
    clock.runPosted();
    EXPECT_EQ(heard.reports, std::vector<std::string>{"PROPERTIES_PARSED 2.3.6"});
}

TEST(DeviceInfoExtensionEmulatedTest, NothingIsReportedWithoutAVersionOrOnceDisposed) {
    rt::Clock clock;
    DeviceInfoExtensionEmulated bare(clock, "Android");
    Heard heard;
    heard.listen(bare);
    bare.call("parse");
    auto gone = std::make_unique<DeviceInfoExtensionEmulated>(clock, "Android 4.1");
    heard.listen(*gone);
    gone->call("parse");
    gone->dispose();
    auto destroyed = std::make_unique<DeviceInfoExtensionEmulated>(clock, "Android 4.2");
    destroyed->call("parse");
    destroyed.reset();
    // Runs the queue only after all three cases are set up: no version to report, disposed after
    // "parse", and deleted after "parse". Work queued for the deleted extension must not touch it.
    clock.runPosted();
    EXPECT_TRUE(heard.reports.empty());
}

}  // namespace
