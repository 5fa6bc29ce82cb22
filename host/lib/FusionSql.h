#pragma once
// The part of the Fusion Tables SQL dialect that the app and the map page
// speak, parsed by hand so that no outside text ever becomes SQLite text:
// the parser yields a query of column names, operators and literal values,
// and RoadStore turns it into SQL from its own fixed column list, binding
// every literal as a parameter.
//
//   SELECT col|'col'|COUNT() [, ...] FROM tableid
//   [WHERE col = 'text' | col LIKE 'text' [ESCAPE 'c'] | col IN ('a', 'b') [AND ...]]
//   [GROUP BY col [, ...]] [ORDER BY col [ASC|DESC] [, ...]]
//   [OFFSET n] [LIMIT n]
//
// Keywords in any letter case; text literals in apostrophes with a script's
// backslash escapes (\n, \xNN, \uXXXX and the rest, read as a script reads
// them); numbers may stand unquoted. Anything else (OR, a semicolon, a
// comment, a second statement) is a parse error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

struct FusionQuery {
    struct Item {
        enum class Kind { Column, Count } kind = Kind::Column;
        std::string column;  // as written, quotes removed; "COUNT()" for a count
    };
    struct Condition {
        enum class Op { Equal, Like, In } op = Op::Equal;
        std::string column;
        std::vector<std::string> values;  // one, except for IN
        // LIKE's ESCAPE: one character that makes the one after it plain.
        std::optional<std::string> escape;
    };
    struct Order {
        std::string column;
        bool descending = false;
    };

    std::vector<Item> select;
    std::string table;
    std::vector<Condition> where;
    std::vector<std::string> groupBy;
    std::vector<Order> orderBy;
    std::optional<std::int64_t> offset;
    std::optional<std::int64_t> limit;
};

struct FusionParseError {
    std::string message;  // "Invalid query: ..."
};

std::variant<FusionQuery, FusionParseError> parseFusionSql(std::string_view sql);

}  // namespace host
