/*
 * Puts a table of addresses to UrlOpenerQt::allowed and compares each verdict, without asking for
 * any address to be opened.
 */
#include "platform/qt/UrlOpenerQt.h"

#include <gtest/gtest.h>

namespace {

// The scheme counts in either case, but needs something after it: "TEL:800112112" passes, "tel:"
// does not.
TEST(UrlOpenerQtTest, OnlyCallsMailsAndWebPagesLeaveTheApp) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"tel:800112112", true},
        {"mailto:callcenter@tormello.example", true},
        {"https://www.facebook.com/tormello.example", true},
        {"http://127.0.0.1:8112/app-services/", true},
        {"TEL:800112112", true},
        {"tel:+39 0522 123 456", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"tel:", false},
        {"https://", false},
        {"ssh://host", false},
        {"", false},
        {"800112112", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qtfront::UrlOpenerQt::allowed(c.url), c.allowed) << c.url;
}

}  // namespace
