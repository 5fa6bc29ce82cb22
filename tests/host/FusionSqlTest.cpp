#include "FusionSql.h"

#include <gtest/gtest.h>

using host::FusionParseError;
using host::FusionQuery;
using host::parseFusionSql;

namespace {

// Records a failure on a parse error but lets the test go on with an empty query, so callers
// assert a clause's size before they index into it.
FusionQuery parsed(const std::string& sql) {
    auto r = parseFusionSql(sql);
    if (auto* e = std::get_if<FusionParseError>(&r)) ADD_FAILURE() << sql << ": " << e->message;
    return std::holds_alternative<FusionQuery>(r) ? std::get<FusionQuery>(r) : FusionQuery{};
}

TEST(FusionSqlTest, ReadsTheAppsStatements) {
    // The street list, the snowplow's track and the fit to a street.
    FusionQuery names =
        parsed("SELECT street_type, street FROM 1abc-_X GROUP BY street,street_type");
    ASSERT_EQ(names.select.size(), 2u);
    EXPECT_EQ(names.select[0].column, "street_type");
    EXPECT_EQ(names.table, "1abc-_X");
    EXPECT_EQ(names.groupBy, (std::vector<std::string>{"street", "street_type"}));

    FusionQuery pos = parsed(
        "select location from T where street = 'Dell\\'Orto' and street_type = 'Via' AND "
        "trunk_code = '77'");
    ASSERT_EQ(pos.where.size(), 3u);
    EXPECT_EQ(pos.where[0].values[0], "Dell'Orto");
    EXPECT_EQ(pos.where[2].column, "trunk_code");
    EXPECT_EQ(pos.where[2].op, FusionQuery::Condition::Op::Equal);

    FusionQuery fit = parsed("SELECT location FROM T where street like 'Dell\\'Orto'");
    ASSERT_EQ(fit.where.size(), 1u);
    EXPECT_EQ(fit.where[0].op, FusionQuery::Condition::Op::Like);
    EXPECT_EQ(fit.where[0].values[0], "Dell'Orto");
    EXPECT_FALSE(fit.where[0].escape);

    // A name with a wildcard, its wildcards made plain.
    FusionQuery plain = parsed("SELECT location FROM T where street like 'Via!_Uno' escape '!'");
    ASSERT_EQ(plain.where.size(), 1u);
    EXPECT_EQ(plain.where[0].values[0], "Via!_Uno");
    EXPECT_EQ(plain.where[0].escape, "!");
    FusionQuery wide = parsed(
        "SELECT location FROM T WHERE street LIKE 'a\\\\%' ESCAPE '\\\\' AND street LIKE 'b' ESCAPE "
        "'\u00E8'");
    ASSERT_EQ(wide.where.size(), 2u);
    EXPECT_EQ(wide.where[0].values[0], "a\\%");
    EXPECT_EQ(wide.where[0].escape, "\\");
    EXPECT_EQ(wide.where[1].escape, "\xC3\xA8") << "one character, two bytes";
}

TEST(FusionSqlTest, ReadsTheRestOfTheSubset) {
    // Column and table names may be quoted, and OFFSET may come before LIMIT. Numbers are kept as
    // the text written, so 3 becomes "3" and 1.5 becomes "1.5".
    FusionQuery q = parsed(
        "SELECT 'location', COUNT() FROM 'T1' WHERE zone_code IN ('Z1', 'Z2',3) AND frequency = "
        "1.5 "
        "ORDER BY street DESC, notes asc OFFSET 10 LIMIT 5");
    ASSERT_EQ(q.select.size(), 2u);
    EXPECT_EQ(q.select[0].column, "location");
    EXPECT_EQ(q.select[1].kind, FusionQuery::Item::Kind::Count);
    EXPECT_EQ(q.table, "T1");
    ASSERT_EQ(q.where.size(), 2u);
    EXPECT_EQ(q.where[0].values, (std::vector<std::string>{"Z1", "Z2", "3"}));
    EXPECT_EQ(q.where[1].values[0], "1.5");
    ASSERT_EQ(q.orderBy.size(), 2u);
    EXPECT_TRUE(q.orderBy[0].descending);
    EXPECT_FALSE(q.orderBy[1].descending);
    EXPECT_EQ(q.offset, 10);
    EXPECT_EQ(q.limit, 5);

    // The two clauses are accepted in the opposite order too.
    FusionQuery swapped = parsed("SELECT street FROM T LIMIT 3 OFFSET 2");
    EXPECT_EQ(swapped.limit, 3);
    EXPECT_EQ(swapped.offset, 2);

    // Backslash escapes: a quote, a backslash, a double quote.
    FusionQuery esc = parsed(R"(SELECT street FROM T WHERE notes = 'a\\b\'c\"d')");
    EXPECT_EQ(esc.where[0].values[0], "a\\b'c\"d");
}

// A literal is read the way the map page's script reads it, since the same
// text goes to both.
TEST(FusionSqlTest, ReadsAScriptsEscapesInLiterals) {
    // The value is a std::string because one case contains a NUL: it is built with an explicit
    // length of 4, where a plain C string would end after "nul".
    struct Case {
        const char* literal;  // between the apostrophes
        std::string value;
    };
    const Case cases[] = {
        {R"(Riga\nDue)", "Riga\nDue"},
        {R"(a\rb\tc)", "a\rb\tc"},
        {R"(\b\f\v)", "\b\f\v"},
        {R"(nul\0)", std::string("nul\0", 4)},
        {R"(\x41\x7f\x01)", "A\x7f\x01"},
        {R"(Citt\xe0)", "Citt\xC3\xA0"},
        {R"(Citt\u00E0)", "Citt\xC3\xA0"},
        {R"(sep\u2028x)", "sep\xE2\x80\xA8x"},
        {R"(\u{1F600})", "\xF0\x9F\x98\x80"},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
        {R"(\uD83Dx)", "\xEF\xBF\xBDx"},
        {R"(\uDE00)", "\xEF\xBF\xBD"},
        {R"(Sant\'Ilario \"q\" a\\b)", "Sant'Ilario \"q\" a\\b"},
        {R"(\z\-)", "z-"},
        {"a\\\nb", "ab"},
        {"Citt\xC3\xA0", "Citt\xC3\xA0"},
    };
    for (const Case& c : cases) {
        FusionQuery q =
            parsed(std::string("SELECT street FROM T WHERE street = '") + c.literal + "'");
        ASSERT_EQ(q.where.size(), 1u) << c.literal;
        EXPECT_EQ(q.where[0].values[0], c.value) << c.literal;
    }
    // What a script refuses is refused.
    for (const char* bad : {R"(\x4)", R"(\xG1)", R"(\u12)", R"(\u{})", R"(\u{110000})",
                            R"(\u{41)", R"(\01)", R"(\1)"}) {
        // Covers too few or wrong hex digits, empty or unclosed braces, a value just above the
        // highest code point 10FFFF, and octal forms. \0 is accepted above because no digit
        // follows it; \01 is not.
        auto r = parseFusionSql(std::string("SELECT street FROM T WHERE street = '") + bad + "'");
        ASSERT_TRUE(std::holds_alternative<FusionParseError>(r)) << bad;
        EXPECT_NE(std::get<FusionParseError>(r).message.find("bad escape"), std::string::npos)
            << bad;
    }
}

TEST(FusionSqlTest, RefusesWhatIsNotInTheSubset) {
    struct Case {
        const char* sql;
        const char* near;
    };
    const Case cases[] = {
        {"SELECT street FROM T WHERE street = 'x' OR 1=1", "'OR'"},
        {"SELECT street FROM T WHERE street = 'x'; DROP TABLE roads", "';'"},
        {"SELECT street FROM T WHERE street = 'x' -- comment", "'--'"},
        {"SELECT street FROM T WHERE street = 'x", "'unterminated string'"},
        {"SELECT street FROM T UNION SELECT street FROM T", "'UNION'"},
        {"SELECT * FROM T", "'*'"},
        {"SELECT street FROM (SELECT street FROM T)", "'('"},
        {"SELECT street FROM T WHERE street = \"x\"", "'\"'"},
        {"SELECT street FROM T WHERE street != 'x'", "'!'"},
        {"SELECT street FROM T WHERE 'x' = street", "'street'"},
        {"SELECT street FROM T WHERE street = street", "'street'"},
        {"SELECT street FROM T LIMIT -1", "'-1'"},
        {"SELECT street FROM T LIMIT 1 LIMIT 2", "'LIMIT'"},
        {"SELECT street FROM", "'end of query'"},
        {"DELETE FROM T", "'DELETE'"},
        {"", "'end of query'"},
        {"SELECT street FROM T WHERE street IN ()", "')'"},
        {"SELECT select FROM T", "'select'"},
        // SQLite takes one character after ESCAPE, and only after LIKE.
        {"SELECT street FROM T WHERE street LIKE 'a' ESCAPE '!!'", "''!!''"},
        {"SELECT street FROM T WHERE street LIKE 'a' ESCAPE ''", ""},
        {"SELECT street FROM T WHERE street LIKE 'a' ESCAPE", "'end of query'"},
        {"SELECT street FROM T WHERE street = 'a' ESCAPE '!'", "'ESCAPE'"},
        {"SELECT street FROM T WHERE street IN ('a') ESCAPE '!'", "'ESCAPE'"},
    };
    for (const Case& c : cases) {
        auto r = parseFusionSql(c.sql);
        ASSERT_TRUE(std::holds_alternative<FusionParseError>(r)) << c.sql;
        const std::string& m = std::get<FusionParseError>(r).message;
        EXPECT_EQ(m.rfind("Invalid query: Parse error near " + std::string(c.near), 0), 0u)
            << c.sql << " -> " << m;
    }
}

TEST(FusionSqlTest, ErrorTellsThePosition) {
    // Positions count from 1: 40 characters come before OR, so it stands at 41.
    auto r = parseFusionSql("SELECT street FROM T WHERE street = 'x' OR 1=1");
    ASSERT_TRUE(std::holds_alternative<FusionParseError>(r));
    EXPECT_EQ(std::get<FusionParseError>(r).message,
              "Invalid query: Parse error near 'OR' (line 1, position 41).");
}

}  // namespace

namespace {

// Mangled statements (bytes cut, doubled, swapped, replaced) never crash the
// parser: each one is a query or a parse error with its message.
TEST(FusionSqlTest, SurvivesMangledInput) {
    const std::string seeds[] = {
        "SELECT location FROM T where street like 'Dell\\'Orto'",
        "SELECT street_type, street FROM T GROUP BY street,street_type ORDER BY street DESC OFFSET "
        "1 LIMIT 2",
        "SELECT COUNT() FROM 'T' WHERE zone_code IN ('Z1', 2) AND frequency = '1.5'",
    };
    // An array and not a pointer, so that sizeof counts past the NUL in the middle; subtracting 1
    // below leaves out just the terminator, and the inner NUL can be drawn too.
    const char noise[] = "'\\(),=; \"-.%_*\n\0abcSELECTWHERE";
    // A fixed seed makes each run produce the same statements, so a failure can be repeated.
    std::uint64_t state = 42;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so the high ones are used.
        // Unsigned overflow in the step above wraps, as the method needs.
        return static_cast<size_t>(state >> 33);
    };
    int errors = 0;
    for (int i = 0; i < 3000; ++i) {
        // The seeds take turns, 1000 rounds each; the 3 is the number of seeds.
        std::string s = seeds[i % 3];
        // One to four edits per statement. The loop stops once the text is empty, because the
        // choice of a place takes a remainder by its size.
        for (int k = 0, edits = 1 + static_cast<int>(next() % 4); k < edits && !s.empty(); ++k) {
            const size_t at = next() % s.size();
            switch (next() % 4) {
                case 0:
                    // erase and substr stop at the end of the text, so a length running past it is
                    // harmless, while the start always lies inside.
                    s.erase(at, 1 + next() % 5);
                    break;
                case 1:
                    s.insert(at, 1, noise[next() % (sizeof noise - 1)]);
                    break;
                case 2:
                    s[at] = noise[next() % (sizeof noise - 1)];
                    break;
                case 3:
                    s.insert(at, s.substr(next() % s.size(), 1 + next() % 8));
                    break;
            }
        }
        auto r = parseFusionSql(s);
        if (auto* e = std::get_if<FusionParseError>(&r)) {
            ++errors;
            EXPECT_EQ(e->message.rfind("Invalid query: Parse error near ", 0), 0u) << s;
        } else {
            // Some edits leave a valid statement, for instance one inside a literal. Such a result
            // must at least select something.
            EXPECT_FALSE(std::get<FusionQuery>(r).select.empty()) << s;
        }
    }
    // Guards the test itself: if the edits hardly ever broke a statement, the loop would prove
    // little.
    EXPECT_GT(errors, 1000);
}

}  // namespace
