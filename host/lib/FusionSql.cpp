#include "FusionSql.h"

#include <cctype>

namespace host {

namespace {

// The default kind is End, so a Token made without setting its kind is already the end marker that
// tokenize() appends.
struct Token {
    enum class Kind { Word, Text, Punct, End } kind = Kind::End;
    std::string text;     // a Text token's value with its escapes resolved
    size_t position = 0;  // 1-based, for the error message
};

// The dash and the dot count as word characters so that a table id such as 1a-B_c or a number such
// as 12.5 arrives as one token. Whether a word fits its place is decided later, by isIdentifier or
// isNumber. The cast matters because the ctype functions are undefined for negative char values,
// which bytes above 127 can be.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isIdentifier(std::string_view s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// One UTF-8 character: SQLite takes no other ESCAPE.
bool isOneCharacter(std::string_view s) {
    size_t leads = 0;
    for (unsigned char c : s) leads += (c & 0xC0) != 0x80;
    return leads == 1 && (static_cast<unsigned char>(s[0]) & 0xC0) != 0x80;
}

// Takes 12 and 12.5 but refuses .5, 5., 1.2.3 and anything with a sign.
bool isNumber(std::string_view s) {
    size_t digits = 0, dots = 0;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            ++digits;
        else if (c == '.')
            ++dots;
        else
            return false;
    }
    // The digit count is tested first, so front() and back() are not reached for an empty string.
    return digits > 0 && dots <= 1 && s.front() != '.' && s.back() != '.';
}

class Parser {
  public:
    explicit Parser(std::string_view sql) : sql_(sql) {}

    // A failed parse may leave q half filled; it is dropped here and the caller gets the error
    // alone.
    std::variant<FusionQuery, FusionParseError> run() {
        if (!tokenize()) return FusionParseError{error_};
        FusionQuery q;
        if (!parse(q)) return FusionParseError{error_};
        return q;
    }

  private:
    bool tokenize() {
        size_t i = 0;
        while (i < sql_.size()) {
            const char c = sql_[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            Token t;
            // Positions count bytes, not letters, so a two-byte UTF-8 letter earlier in the text
            // moves them by two.
            t.position = i + 1;
            if (c == '\'') {
                t.kind = Token::Kind::Text;
                ++i;
                bool closed = false;
                while (i < sql_.size()) {
                    // A backslash that is the last byte has nothing to escape. It falls through to
                    // the plain copy below, and the text then ends without its closing apostrophe
                    // and is refused as unterminated.
                    if (sql_[i] == '\\' && i + 1 < sql_.size()) {
                        // The backslash's own 1-based position, taken now because readEscape moves
                        // i.
                        const size_t at = i + 1;
                        if (!readEscape(i, t.text)) return failAt(at, "bad escape");
                    } else if (sql_[i] == '\'') {
                        ++i;
                        closed = true;
                        break;
                    } else {
                        t.text += sql_[i++];
                    }
                }
                // Reports the opening apostrophe, not the end of the text where the lack of a
                // closing one was noticed.
                if (!closed) return failAt(t.position, "unterminated string");
            } else if (isWordChar(c)) {
                t.kind = Token::Kind::Word;
                while (i < sql_.size() && isWordChar(sql_[i])) t.text += sql_[i++];
            } else if (c == ',' || c == '(' || c == ')' || c == '=') {
                t.kind = Token::Kind::Punct;
                t.text = std::string(1, c);
                ++i;
            } else {
                return failAt(t.position, std::string(1, c));
            }
            tokens_.push_back(std::move(t));
        }
        // The end marker sits one past the last byte, so an empty query fails at position 1. The
        // parse steps rely on it: peek() has a token to return even when the input is used up.
        Token end;
        end.position = sql_.size() + 1;
        tokens_.push_back(end);
        return true;
    }

    // The app writes its literals with a script's escapes (the same text
    // goes to the map page), so they are read back the way a script reads
    // them: a name with a line break or a non-ASCII letter finds itself.
    // `i` is at the backslash; on return it is past the escape.
    bool readEscape(size_t& i, std::string& out) {
        // The caller has checked that a byte follows the backslash; every later read here has to
        // test the length again.
        const char e = sql_[i + 1];
        i += 2;
        switch (e) {
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'v':
                out += '\v';
                return true;
            case '0':
                // \0 before a digit is an old octal escape, which scripts refuse.
                if (i < sql_.size() && std::isdigit(static_cast<unsigned char>(sql_[i])))
                    return false;
                out += '\0';
                return true;
            case 'x': {
                // The two digits name a code point, not a raw byte: \xE9 is U+00E9 and goes out as
                // the two bytes C3 A9.
                const long v = hexAt(i, 2);
                if (v < 0) return false;
                i += 2;
                appendUtf8(out, static_cast<char32_t>(v));
                return true;
            }
            case 'u': {
                long unit = readUnicodeEscape(i);
                if (unit < 0) return false;
                // A high surrogate followed by an escaped low one is one letter.
                if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < sql_.size() && sql_[i] == '\\' &&
                    sql_[i + 1] == 'u') {
                    // The second escape is read through a copy of the index. If it turns out not
                    // to be a low surrogate, i still stands before it and the next round of
                    // tokenize() reads it as an escape of its own, or reports it when malformed.
                    size_t j = i + 2;
                    const long low = readUnicodeEscape(j);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        i = j;
                    }
                }
                // A lone surrogate has no UTF-8 form.
                if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
                appendUtf8(out, static_cast<char32_t>(unit));
                return true;
            }
            case '\r':
                // A line continuation leaves nothing behind (CR LF counts as one).
                if (i < sql_.size() && sql_[i] == '\n') ++i;
                return true;
            case '\n':
                return true;
            default:
                // The digits 1 to 9 get here, since 0 has its own case; they would be old octal
                // escapes too.
                if (std::isdigit(static_cast<unsigned char>(e))) return false;
                // If the escaped letter has several UTF-8 bytes, this copies the first and the
                // loop in tokenize() copies the rest, so the letter stays whole.
                out += e;  // \\ \' \" and any other character stand for themselves
                return true;
        }
    }

    // \uXXXX or \u{X...}; `i` is past the 'u'. -1 when malformed.
    long readUnicodeEscape(size_t& i) const {
        // Either form moves i only on success, which lets the surrogate check above try an escape
        // without committing to it.
        if (i < sql_.size() && sql_[i] == '{') {
            size_t j = i + 1;
            long v = 0;
            while (j < sql_.size() && sql_[j] != '}') {
                const long d = hexAt(j, 1);
                if (d < 0) return -1;
                v = v * 16 + d;
                // Checked after every digit, so v cannot overflow however many digits stand
                // between the braces; leading zeros do no harm.
                if (v > 0x10FFFF) return -1;
                ++j;
            }
            if (j >= sql_.size() || j == i + 1) return -1;
            i = j + 1;
            return v;
        }
        const long v = hexAt(i, 4);
        if (v < 0) return -1;
        i += 4;
        return v;
    }

    // Reads exactly `digits` hex digits without moving any index, and gives -1 when the text ends
    // too soon or another character is in the way. That is why the result is signed: 0 is a valid
    // value.
    long hexAt(size_t at, size_t digits) const {
        if (at + digits > sql_.size()) return -1;
        long v = 0;
        for (size_t k = 0; k < digits; ++k) {
            const char c = sql_[at + k];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
            v = v * 16 + (std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        return v;
    }

    // Expects a code point of at most 10FFFF that is no surrogate, which readEscape sees to. The
    // leading byte tells the length and each further byte carries six bits: U+20AC becomes E2 82
    // AC.
    static void appendUtf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    const Token& peek() const { return tokens_[pos_]; }
    // Stays on the End token once it is reached, so pos_ remains a valid index. The token list
    // does not change after tokenize(), so references from peek() stay good after a call to
    // next().
    const Token& next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }

    bool peekKeyword(std::string_view kw) const {
        return peek().kind == Token::Kind::Word && equalsNoCase(peek().text, kw);
    }
    bool peekPunct(char c) const {
        return peek().kind == Token::Kind::Punct && peek().text[0] == c;
    }

    // Returns false so that a caller can report and give up in one statement.
    bool failAt(size_t position, const std::string& near) {
        error_ = "Invalid query: Parse error near '" + near + "' (line 1, position " +
                 std::to_string(position) + ").";
        return false;
    }
    bool failHere() {
        const Token& t = peek();
        if (t.kind == Token::Kind::End) return failAt(t.position, "end of query");
        // A text token lost its apostrophes in tokenize(); they are put back so that the message
        // shows a quoted text as such.
        return failAt(t.position, t.kind == Token::Kind::Text ? "'" + t.text + "'" : t.text);
    }

    bool expectKeyword(std::string_view kw) {
        if (!peekKeyword(kw)) return failHere();
        next();
        return true;
    }
    bool expectPunct(char c) {
        if (!peekPunct(c)) return failHere();
        next();
        return true;
    }

    bool isReserved(std::string_view w) const {
        for (const char* kw : {"select", "from", "where", "and", "or", "group", "order", "by",
                               "offset", "limit", "like", "escape", "in", "asc", "desc", "not"})
            if (equalsNoCase(w, kw)) return true;
        return false;
    }

    // Accepts a quoted name with any characters in it, but not an empty one; a bare name must be
    // an identifier. Whether the table has such a column is not checked here.
    bool column(std::string& out) {
        const Token& t = peek();
        if (t.kind == Token::Kind::Text && !t.text.empty()) {
            out = t.text;
            next();
            return true;
        }
        if (t.kind == Token::Kind::Word && isIdentifier(t.text) && !isReserved(t.text)) {
            out = t.text;
            next();
            return true;
        }
        return failHere();
    }

    // Unlike a column, a literal may be the empty text ''. A number keeps its spelling, so 5.0
    // stays "5.0".
    bool literal(std::string& out) {
        const Token& t = peek();
        if (t.kind == Token::Kind::Text || (t.kind == Token::Kind::Word && isNumber(t.text))) {
            out = t.text;
            next();
            return true;
        }
        return failHere();
    }

    // At most nine digits, so the largest value is 999999999 and stoll cannot throw. A sign or a
    // dot makes the word no count.
    bool count(std::int64_t& out) {
        const Token& t = peek();
        if (t.kind != Token::Kind::Word ||
            t.text.find_first_not_of("0123456789") != std::string::npos || t.text.size() > 9)
            return failHere();
        out = std::stoll(t.text);
        next();
        return true;
    }

    bool selectItem(FusionQuery& q) {
        FusionQuery::Item item;
        // Looks one token further, since a column may itself be called count. The extra index is
        // within the list: the current token is a word, so at least the End token follows it.
        if (peekKeyword("count") && tokens_[pos_ + 1].kind == Token::Kind::Punct &&
            tokens_[pos_ + 1].text == "(") {
            next();
            next();
            if (!expectPunct(')')) return false;
            item.kind = FusionQuery::Item::Kind::Count;
            // The name is the same whatever letter case the query used.
            item.column = "COUNT()";
        } else if (!column(item.column)) {
            return false;
        }
        q.select.push_back(std::move(item));
        return true;
    }

    bool condition(FusionQuery& q) {
        FusionQuery::Condition c;
        if (!column(c.column)) return false;
        if (peekPunct('=')) {
            next();
            c.op = FusionQuery::Condition::Op::Equal;
        } else if (peekKeyword("like")) {
            next();
            c.op = FusionQuery::Condition::Op::Like;
        } else if (peekKeyword("in")) {
            next();
            c.op = FusionQuery::Condition::Op::In;
            if (!expectPunct('(')) return false;
            do {
                std::string v;
                if (!literal(v)) return false;
                c.values.push_back(std::move(v));
            } while (peekPunct(',') && (next(), true));
            if (!expectPunct(')')) return false;
            q.where.push_back(std::move(c));
            return true;
        } else {
            return failHere();
        }
        std::string v;
        if (!literal(v)) return false;
        c.values.push_back(std::move(v));
        if (c.op == FusionQuery::Condition::Op::Like && peekKeyword("escape")) {
            next();
            const Token& t = peek();
            std::string e;
            if (!literal(e)) return false;
            if (!isOneCharacter(e)) return failAt(t.position, "'" + e + "'");
            c.escape = std::move(e);
        }
        q.where.push_back(std::move(c));
        return true;
    }

    bool parse(FusionQuery& q) {
        if (!expectKeyword("select")) return false;
        do {
            if (!selectItem(q)) return false;
        } while (peekPunct(',') && (next(), true));
        if (!expectKeyword("from")) return false;
        // This reference outlives the next() below because the token list no longer grows. The
        // name is not held to isIdentifier, as a table id may start with a digit or contain a
        // dash.
        const Token& table = peek();
        if ((table.kind != Token::Kind::Word && table.kind != Token::Kind::Text) ||
            table.text.empty() || (table.kind == Token::Kind::Word && isReserved(table.text)))
            return failHere();
        q.table = table.text;
        next();
        // The clauses are tried in one fixed order and each may be absent; one that comes too
        // early or twice is left over for the check at the end.
        if (peekKeyword("where")) {
            next();
            do {
                if (!condition(q)) return false;
            } while (peekKeyword("and") && (next(), true));
        }
        if (peekKeyword("group")) {
            next();
            if (!expectKeyword("by")) return false;
            do {
                std::string col;
                if (!column(col)) return false;
                q.groupBy.push_back(std::move(col));
            } while (peekPunct(',') && (next(), true));
        }
        if (peekKeyword("order")) {
            next();
            if (!expectKeyword("by")) return false;
            do {
                FusionQuery::Order o;
                if (!column(o.column)) return false;
                if (peekKeyword("asc")) {
                    next();
                } else if (peekKeyword("desc")) {
                    next();
                    o.descending = true;
                }
                q.orderBy.push_back(std::move(o));
            } while (peekPunct(',') && (next(), true));
        }
        // Fusion wrote OFFSET before LIMIT; the other order is read too.
        for (int i = 0; i < 2; ++i) {
            // The test for a value already read keeps a second OFFSET from replacing the first;
            // the repeated keyword stays unread and fails below.
            if (peekKeyword("offset") && !q.offset) {
                next();
                std::int64_t n = 0;
                if (!count(n)) return false;
                q.offset = n;
            } else if (peekKeyword("limit") && !q.limit) {
                next();
                std::int64_t n = 0;
                if (!count(n)) return false;
                q.limit = n;
            }
        }
        // This is what refuses the rest of the language. After WHERE a = 'x' OR b = 'y' the cursor
        // still stands on OR, and the error names that word.
        if (peek().kind != Token::Kind::End) return failHere();
        return true;
    }

    // A view, not a copy: the text must live as long as the Parser. The query it yields owns its
    // strings and does not depend on it.
    std::string_view sql_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::variant<FusionQuery, FusionParseError> parseFusionSql(std::string_view sql) {
    return Parser(sql).run();
}

}  // namespace host
