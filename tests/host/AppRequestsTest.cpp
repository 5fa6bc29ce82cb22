// The map page's requests as the browser sends them: the same literals the
// page's browser test reads off the wire (tests/web/road-layer.test.mjs).
#include <gtest/gtest.h>

#include "AppRequests.h"

TEST(AppRequestsTest, ThePagesRequestsAreTheBrowsersBytes) {
    const std::string table = "1tormelloRoadNetworkLocalTable00000000001";
    EXPECT_EQ(apprequests::pageFusionTarget(apprequests::networkSql()),
              "/fusiontables/v1/query?sql=SELECT%20location%2C%20trunk_code%2C%20street%2C%20notes%2C%20"
              "frequency%2C%20street_type%2C%20zone_code%20FROM%20" + table + "&key=tormello-local-key");
    EXPECT_EQ(apprequests::pageFusionTarget("SELECT location FROM " + table + " WHERE street = 'Sant\\'Ambrogio'"),
              "/fusiontables/v1/query?sql=SELECT%20location%20FROM%20" + table +
                  "%20WHERE%20street%20%3D%20%27Sant%5C%27Ambrogio%27&key=tormello-local-key");
}
