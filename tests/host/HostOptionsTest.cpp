#include "HostOptions.h"

#include <gtest/gtest.h>

#include "HostTestData.h"

using namespace host;

namespace {

const char* noEnv(const char*) {
    return nullptr;
}
const char* keyEnv(const char* name) {
    return std::string(name) == "TORMELLO_FUSION_KEY" ? "key-from-env" : nullptr;
}

// The folder is made once, on first use, and gets no settings.json, so no key or table from there
// can replace the defaults under test.
std::string emptyAssets() {
    static const std::string dir = hosttest::freshDir("no-assets");
    return dir;
}

// Appends the empty assets folder after the given arguments. A list ending in an option without
// its value, such as a lone "--port", must not come through here: "--assets" would be taken for
// the value.
std::optional<HostOptions> parse(std::vector<std::string> args,
                                 const char* (*env)(const char*) = noEnv) {
    std::string error;
    args.push_back("--assets");
    args.push_back(emptyAssets());
    return parseHostOptions(args, error, env);
}

TEST(HostOptionsTest, DefaultsServeLoopbackOnTheAppsPort) {
    auto o = parse({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->settings.listen, "127.0.0.1");
    EXPECT_EQ(o->settings.port, 8112);
    EXPECT_EQ(o->settings.apiKey, "tormello-local-key");
    EXPECT_EQ(o->settings.tableId, "1tormelloRoadNetworkLocalTable00000000001");
    EXPECT_FALSE(o->settings.clock);
    EXPECT_FALSE(o->settings.stormHours);
    EXPECT_TRUE(o->settings.replyCache);
}

TEST(HostOptionsTest, ReadsEveryOption) {
    auto o = parse({"--listen", "127.0.0.2",  "--port",     "0",           "--data",
                    "/tmp/d",   "--scenario", "s.json",     "--clock",     "2015-02-05T11:00:00",
                    "--speed",  "60",         "--schedule", "06:00-20:00", "--key",
                    "k",        "--table",    "T_1-x",      "--seed",      "9",
                    "--web",    "/w",         "--max-body", "2048",        "--log",
                    "--no-reply-cache", "--storm", "2.5"});
    ASSERT_TRUE(o);
    const HostSettings& s = o->settings;
    EXPECT_EQ(s.listen, "127.0.0.2");
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.dataDir, "/tmp/d");
    EXPECT_EQ(*s.scenarioPath, "s.json");
    EXPECT_EQ(formatLocal(*s.clock), "2015-02-05 11:00:00");
    EXPECT_EQ(*s.speed, 60);
    EXPECT_EQ(s.schedule->startOfDay, 6 * HOUR_MS);
    EXPECT_EQ(s.apiKey, "k");
    EXPECT_EQ(s.tableId, "T_1-x");
    EXPECT_EQ(s.seed, 9u);
    EXPECT_EQ(s.webDir, "/w");
    EXPECT_EQ(s.maxBodyBytes, 2048u);
    EXPECT_TRUE(s.log);
    EXPECT_FALSE(s.replyCache);
    EXPECT_EQ(*s.stormHours, 2.5);
}

TEST(HostOptionsTest, RefusesBadValues) {
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "70000"},
        {"--port", "x"},
        {"--clock", "domani"},
        {"--speed", "-2"},
        {"--schedule", "23-5"},
        {"--storm", "-1"},
        {"--storm", "24"},
        {"--storm", "tre"},
        {"--storm", "nan"},
        {"--table", "a'b"},
        {"--table", "a b"},
        {"--seed", "0"},
        {"--max-body", "10"},
        {"--bogus", "1"},
        {"--port"},
        {"--key", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseHostOptions(c, error, noEnv)) << c[0];
        EXPECT_FALSE(error.empty()) << c[0];
    }
}

TEST(HostOptionsTest, KeyComesFromOptionThenEnvironmentThenSettings) {
    const std::string assets = hosttest::freshDir("assets");
    hosttest::writeFile(
        assets + "/settings.json",
        R"({"fusionApiKey": "key-from-settings", "CiclovieFusionTableID": "1fromSettings"})");
    std::string error;
    auto settingsOnly = parseHostOptions({"--assets", assets}, error, noEnv);
    ASSERT_TRUE(settingsOnly) << error;
    EXPECT_EQ(settingsOnly->settings.apiKey, "key-from-settings");
    EXPECT_EQ(settingsOnly->settings.tableId, "1fromSettings");
    // The folder stays the same: the key from the environment beats the one in settings.json, and
    // --key beats both.
    EXPECT_EQ(parseHostOptions({"--assets", assets}, error, keyEnv)->settings.apiKey,
              "key-from-env");
    EXPECT_EQ(
        parseHostOptions({"--assets", assets, "--key", "given"}, error, keyEnv)->settings.apiKey,
        "given");
}

}  // namespace
