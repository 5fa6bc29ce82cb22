// A street name written into a query literal by the app comes out of the
// host's query parser as the same bytes, whatever it holds.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "FusionSql.h"
#include "zz/Globals.h"

namespace {

TEST(QueryEscapesRoundTrip, TheHostReadsBackEveryNameTheAppWrites) {
    const std::string names[] = {
        "Via Roma",
        "Riga\nDue",
        "Sant'Ilario",
        "d'Azeglio l'Aquila",
        "quote \"doppio\"",
        "back\\slash",
        "a\\'b",
        "fine\\",
        "cr\rlf\ttab",
        std::string("nul\0ctl\x01\x1f" "del\x7f", 12),
        "Città Sant’Ambrogio",
        "sep\xE2\x80\xA8" "a\xE2\x80\xA9" "b",
        "Straße Ünterberg Ñandú",
        "\xF0\x9F\x98\x80 emoji",
        "x'); DROP TABLE roads; ('",
    };
    for (const std::string& name : names) {
        const std::string sql = "SELECT location FROM T WHERE street = '" +
                                Globals::encodeUrlNames(name, true) + "' AND street_type = 'Via'";
        auto r = host::parseFusionSql(sql);
        ASSERT_TRUE(std::holds_alternative<host::FusionQuery>(r))
            << sql << ": " << std::get<host::FusionParseError>(r).message;
        const host::FusionQuery& q = std::get<host::FusionQuery>(r);
        ASSERT_EQ(q.where.size(), 2u) << sql;
        EXPECT_EQ(q.where[0].values[0], name) << sql;
        EXPECT_EQ(q.where[1].values[0], "Via") << sql;
    }
}

}  // namespace
