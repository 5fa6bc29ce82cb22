/*
 * Parses the XML that configurationXml builds and checks it in two ways. One test walks it side by
 * side with the packaged configuration, province by province; the other gives it a key that could
 * end a CDATA section early and reads the addresses back. Both work on strings in memory, so no
 * server is started.
 */
#include "HostConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <pugixml.hpp>

#include "HostServer.h"

using namespace host;

namespace {

// Strips the blank space around text inside the XML elements. A string of blanks becomes empty:
// the first erase removes it whole, then npos + 1 wraps to 0 and the second erase finds nothing
// left.
std::string trimmed(const char* s) {
    std::string t = s;
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    return t;
}

// The app falls back to its packaged configuration when the host cannot be
// reached; the two must describe the same provinces, or a user would see
// other contacts offline.
TEST(HostConfigTest, AgreesWithThePackagedConfiguration) {
    const std::string packagedPath = std::string(TORMELLO_SOURCE_DIR) + "/assets/data/config.xml";
    if (!std::filesystem::exists(packagedPath)) GTEST_SKIP() << "no packaged configuration yet";
    pugi::xml_document packaged, served;
    ASSERT_TRUE(packaged.load_file(packagedPath.c_str()));
    ASSERT_TRUE(served.load_string(
        configurationXml("http://127.0.0.1:8112/", DEFAULT_API_KEY, DEFAULT_TABLE_ID, 12).c_str()));
    EXPECT_STREQ(served.child("main").attribute("version").value(),
                 packaged.child("main").attribute("version").value());
    auto provinces = [](const pugi::xml_document& d) {
        std::vector<pugi::xml_node> out;
        for (auto p : d.child("main").child("province").children("p")) out.push_back(p);
        return out;
    };
    const auto a = provinces(packaged), b = provinces(served);
    // An assert rather than an expect, since the loop below indexes b with positions taken from a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        for (const char* attr : {"id", "nome", "listorder", "callCenterNumber", "callCenterEmail"})
            EXPECT_STREQ(a[i].attribute(attr).value(), b[i].attribute(attr).value()) << attr;
        // Coordinates are compared as numbers, so "10.63" and "10.6300" agree.
        EXPECT_NEAR(a[i].attribute("lat").as_double(), b[i].attribute("lat").as_double(), 1e-4);
        EXPECT_NEAR(a[i].attribute("lng").as_double(), b[i].attribute("lng").as_double(), 1e-4);
        for (const char* e : {"callCenterText", "facebookFanPageUrl"})
            EXPECT_EQ(trimmed(a[i].child_value(e)), trimmed(b[i].child_value(e))) << e;
        EXPECT_STREQ(a[i].child("ciclovieList").child("url").attribute("tableid").value(),
                     DEFAULT_TABLE_ID);
    }
}

TEST(HostConfigTest, TextsSurviveCdata) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(configurationXml("http://h/", "k]]>y", "T", 3).c_str()));
    const std::string url = trimmed(
        doc.child("main").child("province").child("p").child("poiList").child("url").child_value());
    // "]" and ">" arrive percent-encoded as %5D and %3E, so this key puts no raw "]]>" into the
    // document.
    EXPECT_NE(url.find("key=k%5D%5D%3Ey"), std::string::npos) << url;
    EXPECT_EQ(
        trimmed(doc.child("main").child("province").child("p").child("meteoUrl").child_value()),
        "http://h/esterni/MeteoComuniGen/reggioemilia_comuni.xml");
}

}  // namespace
