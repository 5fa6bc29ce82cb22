/*
 * Runs a table of system descriptions through DeviceInfo::getIOSDevice and compares the model
 * class returned for each.
 */
#include "zz/DeviceInfo.h"

#include <gtest/gtest.h>

namespace {

// The number is kept for some models only: iPhone5,2 gives iPhone, iPhone3,1 gives iPhone3, and
// iPhone1,1 stays whole while iPhone1,2 becomes iPhone1. Descriptions that do not fit give
// "unknown".
TEST(DeviceInfoTest, ModelClassFromTheSystemDescription) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone OS 7.0.4 iPhone5,2", "iPhone"},  // every model from 5,1 on
        {"iPhone OS 6.1.3 iPhone3,1", "iPhone3"},
        {"iPhone OS 10.2 iPhone9,3", "iPhone"},
        {"iPhone OS 4.2 iPhone1,1", "iPhone1,1"},
        {"iPhone OS 4.2 iPhone1,2", "iPhone1"},
        {"iPhone OS 6.0 iPad2,5", "iPad2"},
        {"iPhone OS 8.1 iPad4,1", "iPad"},
        {"iPhone OS 6.1 iPod5,1", "iPod"},
        {"iPhone OS 5.1 iPod4,1", "iPod4,1"},
        {"iPhone OS 7.0 x86_64", "x86_64"},
        {"IPHONE os 7.0 iPhone4,1", "iPhone4"},  // the system words ignore case
        {"iPhone OS 7.0 Nokia", "unknown"},
        {"iPhone OS 7.0", "unknown"},
        {"iPhone  OS 7.0 iPhone5,2", "unknown"},  // split at single blanks
        {"Android 4.0.4", "unknown"},
        {"", "unknown"},
    };
    for (const auto& [os, model] : cases) EXPECT_EQ(DeviceInfo::getIOSDevice(os), model) << os;
}

}  // namespace
