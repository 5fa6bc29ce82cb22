/*
 * Checks that appendJsonString writes a string a JSON parser accepts even when the input is not
 * valid UTF-8.
 */
#include "TextEscape.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace host;

TEST(TextEscapeTest, JsonStringsStayUtf8WhateverTheBytes) {
    struct Case {
        std::string in;
        std::string decoded;  // what a JSON reader gets back
    } cases[] = {
        {"Dell'Orto \"x\"\\", "Dell'Orto \"x\"\\"},
        {"Forl\xc3\xac \xe2\x82\xac \xf0\x9f\x98\x80", "Forl\xc3\xac \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"a\x01\n", "a\x01\n"},
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},
        {"tronco\xc3", "tronco\xef\xbf\xbd"},                     // cut short
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong "/"
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
    };
    // Bad input becomes U+FFFD, the bytes EF BF BD. In these rows each invalid byte gets its own
    // mark: the overlong pair gives two, the surrogate three and the value past U+10FFFF four.
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.in);
        // With exceptions turned off, a parse failure returns a discarded value, so the assertion
        // can print the offending text.
        auto doc = nlohmann::json::parse(out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << out;
        EXPECT_EQ(doc.get<std::string>(), c.decoded) << out;
    }
}
