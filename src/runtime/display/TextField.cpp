/*
 * Stores a field's text as runs of equally formatted characters, builds those runs from plain text
 * or a small HTML subset, and lays them out into positioned lines. Changes to the runs, the box or
 * the auto-size mode end in invalidate(), which lays out at once, resizes the box for auto-size
 * and requests a repaint. Readers of the layout call sync() first, because wordWrap and
 * displayAsPassword are public fields that can change without a call. Caret, selection and format
 * ranges count code points, so they are converted to byte offsets within each UTF-8 run before it
 * is cut. Typed text goes through handleKey(), insertText() and replaceRange(), and CHANGE follows
 * once the caret is in place.
 */
#include "runtime/display/TextField.h"

#include "runtime/text/TextMeasureFixed.h"
#include "runtime/text/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/services/TextMeasure.h"

namespace rt {

namespace {

using utf8::byteOffset;
using utf8::isContinuation;
int codePoints(std::string_view s) { return utf8::codePointCount(s); }

// Turns "\r\n" and a lone "\r" into "\n", the one break that layout() splits at: "a\r\nb\rc"
// becomes "a\nb\nc".
std::string normaliseBreaks(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Looks the service up on each call, so one installed later replaces the fallback without any
// reset here.
const TextMeasure& measure() {
    // No measure service (a tool that builds clips without a front end).
    static TextMeasureFixed fallback;
    if (TextMeasure* m = Runtime::services().textMeasure) return *m;
    return fallback;
}

// Run lists are built through here to keep two rules: no run is empty, and neighbours with equal
// formats are merged. Callers can therefore cut runs freely and append empty slices.
void appendRun(std::vector<TextField::Run>& runs, std::string text, const TextFormat& f) {
    if (text.empty()) return;
    if (!runs.empty() && runs.back().format == f)
        runs.back().text += text;
    else
        runs.push_back({std::move(text), f});
}

// Works byte by byte; the cast to unsigned char is needed because tolower is undefined for
// negative values, which UTF-8 bytes can be in a signed char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Attribute values of one tag: name="v", name='v' or name=v.
std::vector<std::pair<std::string, std::string>> parseAttributes(const std::string& s) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::string name = lower(s.substr(start, i - start));
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        // Stays empty for an attribute without "=", which is still returned under its name.
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                std::size_t end = s.find(q, i);
                // A missing closing quote makes the value run to the end of the tag; i then lies
                // past the end, which the loop conditions accept.
                if (end == std::string::npos) end = s.size();
                value = s.substr(i, end - i);
                i = end + 1;
            } else {
                std::size_t vs = i;
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
                value = s.substr(vs, i - vs);
            }
        }
        // A value with no name before it, as in ="x", is dropped.
        if (!name.empty()) out.emplace_back(name, value);
        else ++i;
    }
    return out;
}

// Takes the name between "&" and ";". An empty result means it was not recognised, and parseHtml()
// then keeps the ampersand as ordinary text.
std::string decodeEntity(const std::string& name) {
    std::string out;
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name == "nbsp") {
        // The no-break space is not one of the characters tokenize() splits at, so words joined by
        // it wrap as one.
        utf8::append(out, 0xA0);
        return out;
    }
    if (name.size() > 1 && name[0] == '#') {
        char* end = nullptr;
        // "#65" and "#x41" both give "A".
        unsigned long cp = (name[1] == 'x' || name[1] == 'X') ? std::strtoul(name.c_str() + 2, &end, 16)
                                                            : std::strtoul(name.c_str() + 1, &end, 10);
        // The digits must reach the end of the name, so "#12a" is refused. Requiring a value above
        // zero also refuses "#x" with no digits.
        if (end && *end == '\0' && cp > 0) {
            utf8::append(out, cp);
            return out;
        }
    }
    return {};
}

// Each character is replaced in a single pass, so the "&" of an entity just written is not escaped
// again. Bytes of multi-byte characters match no case and pass through.
std::string escapeHtml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string colourHex(std::uint32_t rgb) {
    // Exactly "#", six digits and the terminator; the mask keeps the number within six digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

// Keeps a stack of open tags, each with the complete format in force inside it. Text gathers in
// buffer and takes the format on top of the stack when flushed, so a flush must come before each
// push or pop.
std::vector<TextField::Run> parseHtml(const std::string& html, const TextFormat& base) {
    struct Open {
        std::string tag;
        TextFormat format;
    };
    // The bottom entry holds the base format and is never popped, so stack.back() is valid even
    // with stray end tags.
    std::vector<Open> stack{{"", base}};
    std::vector<TextField::Run> runs;
    std::string buffer;
    auto flush = [&] {
        appendRun(runs, buffer, stack.back().format);
        buffer.clear();
    };
    // Also true before any text, so a leading <p> does not produce an empty first line.
    auto endsWithBreak = [&] {
        if (!buffer.empty()) return buffer.back() == '\n';
        return runs.empty() || runs.back().text.empty() || runs.back().text.back() == '\n';
    };
    std::size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            std::size_t close = html.find('>', i);
            // A "<" that is never closed is kept, with everything after it, as text.
            if (close == std::string::npos) {
                buffer += html.substr(i);
                break;
            }
            std::string inner = html.substr(i + 1, close - i - 1);
            i = close + 1;
            bool closing = !inner.empty() && inner[0] == '/';
            if (closing) inner.erase(0, 1);
            // Drops the slash of a self-closing tag, so "br/" is read as "br".
            if (!inner.empty() && inner.back() == '/') inner.pop_back();
            std::size_t sp = 0;
            while (sp < inner.size() && !std::isspace(static_cast<unsigned char>(inner[sp]))) ++sp;
            std::string tag = lower(inner.substr(0, sp));
            auto attrs = parseAttributes(inner.substr(sp));
            if (tag == "br") {
                buffer += '\n';
                continue;
            }
            static const char* known[] = {"b", "i", "u", "font", "a", "p"};
            // Unknown tags vanish, but the text between them stays in the surrounding format.
            if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return tag == k; }))
                continue;
            flush();
            if (closing) {
                // Searches from the innermost tag outwards and also closes whatever was opened
                // inside the match: in <b><i>x</b>y the y is plain. Without a match the stack is
                // left alone.
                for (std::size_t k = stack.size(); k-- > 1;)
                    if (stack[k].tag == tag) {
                        stack.resize(k);
                        break;
                    }
                if (tag == "p") buffer += '\n';
                continue;
            }
            TextFormat f = stack.back().format;
            if (tag == "b") f.bold = true;
            if (tag == "i") f.italic = true;
            if (tag == "u") f.underline = true;
            // A paragraph starts on its own line: "x<p>b</p>" gives "x\nb". The flush below gives
            // this break the outer format, since the new one is not pushed yet.
            if (tag == "p" && !endsWithBreak()) buffer += '\n';
            flush();
            for (auto& [name, value] : attrs) {
                // Only the seven-character "#RRGGBB" form is taken; otherwise the inherited colour
                // stays.
                if (tag == "font" && name == "color" && value.size() == 7 && value[0] == '#')
                    f.color = static_cast<std::uint32_t>(std::strtoul(value.c_str() + 1, nullptr, 16));
                if (tag == "font" && name == "size") {
                    double sz = std::atof(value.c_str());
                    // atof gives 0 for text that is not a number, so such a size keeps the
                    // inherited one.
                    if (sz > 0) f.size = sz;
                }
                if (tag == "font" && name == "face" && !value.empty()) f.font = value;
                if (tag == "a" && name == "href") f.url = value;
                if (tag == "p" && name == "align") {
                    std::string a = lower(value);
                    f.align = a == "center" ? TextAlign::Center
                              : a == "right" ? TextAlign::Right
                              : a == "justify" ? TextAlign::Justify
                                               : TextAlign::Left;
                }
            }
            stack.push_back({tag, f});
        } else if (c == '&') {
            std::size_t semi = html.find(';', i);
            std::string decoded;
            // Limits the name to nine characters, so a bare "&" is not paired with a semicolon far
            // along in the text.
            if (semi != std::string::npos && semi - i <= 10) decoded = decodeEntity(html.substr(i + 1, semi - i - 1));
            if (!decoded.empty()) {
                buffer += decoded;
                i = semi + 1;
            } else {
                buffer += '&';
                ++i;
            }
        } else {
            buffer += c;
            ++i;
        }
    }
    flush();
    // A closing paragraph leaves a break at the very end that shows nothing.
    if (!runs.empty() && !runs.back().text.empty() && runs.back().text.back() == '\n') {
        // Just one break goes, whichever tag made it: "a<br><br>" keeps one. The run is removed if
        // that empties it.
        runs.back().text.pop_back();
        if (runs.back().text.empty()) runs.pop_back();
    }
    return runs;
}

}  // namespace

TextField::TextField() = default;

std::string TextField::text() const {
    std::string out;
    for (const Run& r : runs_) out += r.text;
    return out;
}

// Counts code points, not bytes: a character stored in two bytes adds 1.
int TextField::length() const {
    int n = 0;
    for (const Run& r : runs_) n += codePoints(r.text);
    return n;
}

// Drops all earlier formatting and puts the caret at the end. No CHANGE is dispatched; that is
// left to the editing methods.
void TextField::setText(const std::string& utf8) {
    runs_.clear();
    appendRun(runs_, normaliseBreaks(utf8), defaultTextFormat);
    caret_ = selBegin_ = selEnd_ = length();
    invalidate();
}

// Continues in the format of the last run, not the default one, unless the field is empty. Caret
// and selection stay where they were.
void TextField::appendText(const std::string& utf8) {
    TextFormat f = runs_.empty() ? defaultTextFormat : runs_.back().format;
    appendRun(runs_, normaliseBreaks(utf8), f);
    invalidate();
}

void TextField::setHtmlText(const std::string& html) {
    runs_ = parseHtml(html, defaultTextFormat);
    caret_ = selBegin_ = selEnd_ = length();
    invalidate();
}

// Writes each run as a self-contained group of tags. Closing tags are put in front of the earlier
// ones, so they nest in reverse order of opening.
std::string TextField::htmlText() const {
    std::string out;
    for (const Run& r : runs_) {
        std::string open = "<font face=\"" + escapeHtml(r.format.font) + "\" size=\"" +
                           std::to_string(static_cast<int>(r.format.size)) + "\" color=\"" +
                           colourHex(r.format.color) + "\">";
        std::string close = "</font>";
        if (!r.format.url.empty()) {
            open += "<a href=\"" + escapeHtml(r.format.url) + "\">";
            close = "</a>" + close;
        }
        if (r.format.bold) {
            open += "<b>";
            close = "</b>" + close;
        }
        if (r.format.italic) {
            open += "<i>";
            close = "</i>" + close;
        }
        if (r.format.underline) {
            open += "<u>";
            close = "</u>" + close;
        }
        std::string body = escapeHtml(r.text);
        // Breaks are replaced after escaping; the other way round, the "<br>" itself would be
        // escaped.
        std::string withBreaks;
        for (char c : body) {
            if (c == '\n') withBreaks += "<br>";
            else withBreaks += c;
        }
        out += open + withBreaks + close;
    }
    return out;
}

// Cuts each run into the parts before, inside and after the range, and patches the middle one.
// With runs "abc" and "def" and the range 2 to 4, the pieces are "ab", "c", "d" and "ef"; "c" and
// "d" merge if their patched formats are equal.
void TextField::setTextFormat(const TextFormatPatch& patch, int begin, int end) {
    int len = length();
    if (end < 0 || end > len) end = len;
    begin = std::clamp(begin, 0, len);
    if (begin >= end) return;
    std::vector<Run> out;
    int pos = 0;
    for (const Run& r : runs_) {
        int n = codePoints(r.text);
        // The range is shifted to the run's own start and clamped, so a run outside it gets a == b
        // and an empty middle part.
        int a = std::clamp(begin - pos, 0, n), b = std::clamp(end - pos, 0, n);
        std::size_t ba = byteOffset(r.text, a), bb = byteOffset(r.text, b);
        appendRun(out, r.text.substr(0, ba), r.format);
        TextFormat f = r.format;
        patch.applyTo(f);
        appendRun(out, r.text.substr(ba, bb - ba), f);
        appendRun(out, r.text.substr(bb), r.format);
        pos += n;
    }
    runs_ = std::move(out);
    invalidate();
}

// A negative index gives the first run's format, and one at or past the end gives the last run's.
TextFormat TextField::getTextFormat(int begin) const {
    int pos = 0;
    for (const Run& r : runs_) {
        int n = codePoints(r.text);
        if (begin < pos + n) return r.format;
        pos += n;
    }
    return runs_.empty() ? defaultTextFormat : runs_.back().format;
}

void TextField::setAutoSize(TextAutoSize a) {
    autoSize_ = a;
    invalidate();
}

// Negative sizes become 0. With auto-size on, invalidate() replaces the height again, and the
// width too unless wordWrap is set.
void TextField::setBoxSize(double w, double h) {
    boxW_ = std::max(0.0, w);
    boxH_ = std::max(0.0, h);
    invalidate();
}

// The given width includes the scale, the box does not: width 100 at scaleX 2 sets a box of 50. At
// scale 0 no box could give that width, so the call is ignored.
void TextField::setWidth(double w) {
    if (scaleX != 0) setBoxSize(w / scaleX, boxH_);
}

void TextField::setHeight(double h) {
    if (scaleY != 0) setBoxSize(boxW_, h / scaleY);
}

double TextField::textWidth() const {
    sync();
    return textW_;
}

double TextField::textHeight() const {
    sync();
    return textH_;
}

int TextField::numLines() const {
    sync();
    return static_cast<int>(lines_.size());
}

const std::vector<TextField::Line>& TextField::lines() const {
    sync();
    return lines_;
}

// One asterisk per code point, so caret and selection indices fit the masked text as well.
std::string TextField::displayText() const {
    if (!displayAsPassword) return text();
    return std::string(static_cast<std::size_t>(length()), '*');
}

Rect TextField::localBounds() const {
    // Auto-size may still have to change the box, so it is brought up to date before being read.
    sync();
    return {0, 0, boxW_, boxH_};
}

bool TextField::hitTestOwn(Point local) const { return localBounds().contains(local.x, local.y); }

bool TextField::hitTestPoint(double stageX, double stageY) const {
    return hitTestOwn(globalToLocal({stageX, stageY}));
}

// dirty_ must be set first, or layout() would return its cached lines. The layout is redone on
// each call, so a series of small edits costs one full layout each.
void TextField::invalidate() {
    dirty_ = true;
    applyAutoSize();
    Stage::requestRepaint();
}

// Compares the stored key with the current public fields, so repeated reads cost no layout while
// nothing has changed.
void TextField::sync() const {
    if (!dirty_ && laidOutWith_ == layoutKey()) return;
    dirty_ = true;
    // Auto-size moves the box, which is state of the field, not of the
    // layout cache: a field read through a const path is still this field.
    const_cast<TextField*>(this)->applyAutoSize();
}

void TextField::applyAutoSize() {
    layout();
    if (autoSize_ == TextAutoSize::None) return;
    double newH = textH_ + 2 * GUTTER;
    // With wrapping, the box width is the input that decides the lines, so only the height follows
    // the text.
    double newW = wordWrap ? boxW_ : textW_ + 2 * GUTTER;
    double oldW = boxW_;
    if (!wordWrap) {
        // Keeps the centre in place, or for Right the right edge: shrinking from 100 to 60 at
        // scale 1 moves x by 20 or 40. The scale converts box units to those of x.
        if (autoSize_ == TextAutoSize::Center) x += (oldW - newW) / 2 * scaleX;
        if (autoSize_ == TextAutoSize::Right) x += (oldW - newW) * scaleX;
    }
    boxW_ = newW;
    boxH_ = newH;
    // One more pass is enough: this branch is reached only without wrapping, where the width
    // shifts lines but does not change their breaks or textW_.
    if (newW != oldW) {
        // Alignment offsets depend on the box width.
        dirty_ = true;
        layout();
    }
}

namespace {

// Part of a token in a single format, with its measured width.
struct Piece {
    std::string text;
    TextFormat format;
    double width;
};

// A word or a stretch of spaces. It has several pieces when the format changes inside it.
struct Token {
    std::vector<Piece> pieces;
    bool space = false;
    double width = 0;
};

// Splits one paragraph's runs, already free of breaks, into alternating words and spaces. "Hel" in
// plain and "lo" in bold become one token with two pieces, so a format change gives no chance to
// wrap.
std::vector<Token> tokenize(const std::vector<TextField::Run>& runs, const TextMeasure& m) {
    std::vector<Token> tokens;
    for (const auto& r : runs) {
        std::size_t i = 0;
        while (i < r.text.size()) {
            bool space = r.text[i] == ' ' || r.text[i] == '\t';
            std::size_t j = i;
            while (j < r.text.size() && ((r.text[j] == ' ' || r.text[j] == '\t') == space)) ++j;
            std::string part = r.text.substr(i, j - i);
            double w = m.width(part, r.format);
            if (tokens.empty() || tokens.back().space != space) tokens.push_back({{}, space, 0});
            tokens.back().pieces.push_back({part, r.format, w});
            tokens.back().width += w;
            i = j;
        }
    }
    return tokens;
}

}  // namespace

// Rebuilds lines_, textW_ and textH_ from the runs and the box width. It writes only the cache and
// never moves the box; that is left to applyAutoSize().
void TextField::layout() const {
    if (!dirty_ && laidOutWith_ == layoutKey()) return;
    dirty_ = false;
    laidOutWith_ = layoutKey();
    lines_.clear();
    const TextMeasure& m = measure();

    // A copy, so that masking a password leaves the real text untouched.
    std::vector<Run> src = runs_;
    if (displayAsPassword)
        for (Run& r : src) {
            int n = codePoints(r.text);
            // Line breaks are masked too, so a password field lays out as a single paragraph.
            r.text.assign(static_cast<std::size_t>(n), '*');
        }

    // Paragraphs, split at line breaks; each keeps the format at its start
    // for its alignment and for the height of an empty line.
    struct Paragraph {
        std::vector<Run> runs;
        TextFormat format;
    };
    // Starting with one paragraph gives even an empty field one line, with the height of the
    // default format.
    std::vector<Paragraph> paragraphs(1);
    paragraphs[0].format = src.empty() ? defaultTextFormat : src.front().format;
    for (const Run& r : src) {
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = r.text.find('\n', start);
            std::string part = r.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            // A paragraph opened by a break first has the format of that break; the first text to
            // arrive replaces it.
            if (paragraphs.back().runs.empty() && !part.empty()) paragraphs.back().format = r.format;
            appendRun(paragraphs.back().runs, part, r.format);
            if (nl == std::string::npos) break;
            paragraphs.push_back({{}, r.format});
            start = nl + 1;
        }
    }

    double avail = std::max(0.0, boxW_ - 2 * GUTTER);
    // Turns the gathered pieces into a line and empties them for the next one. Position is left
    // open, as it needs the finished widths.
    auto finishLine = [&](std::vector<Piece>& pieces, const TextFormat& pf) {
        // Spaces at the end of a wrapped line take no room.
        while (!pieces.empty() && pieces.back().text.find_first_not_of(" \t") == std::string::npos)
            pieces.pop_back();
        Line line;
        line.height = m.lineHeight(pf);
        line.ascent = m.ascent(pf);
        // The paragraph's height and ascent count only for a line without pieces; the first piece
        // overwrites them, so small text is not held to a taller paragraph format.
        bool first = true;
        for (Piece& p : pieces) {
            appendRun(line.runs, p.text, p.format);
            // Summed after the trimming above, so dropped spaces do not shift centred or
            // right-aligned text.
            line.width += p.width;
            double h = m.lineHeight(p.format), a = m.ascent(p.format);
            line.height = first ? h : std::max(line.height, h);
            line.ascent = first ? a : std::max(line.ascent, a);
            first = false;
        }
        lines_.push_back(std::move(line));
        pieces.clear();
    };

    // Runs parallel to lines_, one entry per line, since a line does not carry its paragraph's
    // alignment.
    std::vector<TextAlign> aligns;
    for (const Paragraph& p : paragraphs) {
        std::size_t firstLine = lines_.size();
        std::vector<Piece> line;
        double lineW = 0;
        // Whether the line already holds a word. Wrapping requires it, so a break never leaves a
        // line without one.
        bool hasWord = false;
        for (Token& t : tokenize(p.runs, m)) {
            if (t.space) {
                if (hasWord || !wordWrap) {
                    for (Piece& pc : t.pieces) line.push_back(pc);
                    lineW += t.width;
                } else if (!hasWord) {
                    // Leading spaces of a paragraph are kept.
                    for (Piece& pc : t.pieces) line.push_back(pc);
                    lineW += t.width;
                }
                continue;
            }
            // With 96 available, a line at 60 and a word of 40 reach 100, so the word moves down;
            // an exact fit stays.
            if (wordWrap && hasWord && lineW + t.width > avail) {
                finishLine(line, p.format);
                lineW = 0;
                hasWord = false;
            }
            if (wordWrap && t.width > avail && lineW == 0) {
                // A word longer than the box is broken between characters.
                for (Piece& pc : t.pieces) {
                    std::size_t i = 0;
                    while (i < pc.text.size()) {
                        // Steps over continuation bytes so a multi-byte character is not cut in
                        // two.
                        std::size_t j = i + 1;
                        while (j < pc.text.size() && isContinuation(static_cast<unsigned char>(pc.text[j]))) ++j;
                        std::string ch = pc.text.substr(i, j - i);
                        double w = m.width(ch, pc.format);
                        // The hasWord test puts at least one character on each line, even in a box
                        // narrower than that character.
                        if (hasWord && lineW + w > avail) {
                            finishLine(line, p.format);
                            lineW = 0;
                        }
                        line.push_back({ch, pc.format, w});
                        lineW += w;
                        // The last part of the broken word stays open, so following words can
                        // continue on its line.
                        hasWord = true;
                        i = j;
                    }
                }
                continue;
            }
            for (Piece& pc : t.pieces) line.push_back(pc);
            lineW += t.width;
            hasWord = true;
        }
        // Runs for an empty paragraph as well, which is how "a\n\nb" gets its blank middle line.
        finishLine(line, p.format);
        for (std::size_t k = firstLine; k < lines_.size(); ++k) aligns.push_back(p.format.align);
    }

    textW_ = 0;
    textH_ = 0;
    double y = GUTTER;
    for (std::size_t k = 0; k < lines_.size(); ++k) {
        Line& line = lines_[k];
        double leading = line.runs.empty() ? 0 : line.runs.front().format.leading;
        line.y = y;
        // Negative when the line is wider than the box; the max below then keeps it at the left
        // gutter.
        double free = avail - line.width;
        switch (aligns[k]) {
            case TextAlign::Center: line.x = GUTTER + std::max(0.0, free / 2); break;
            case TextAlign::Right: line.x = GUTTER + std::max(0.0, free); break;
            default: line.x = GUTTER;
        }
        textW_ = std::max(textW_, line.width);
        // Leading counts between lines only. Two lines of height 14 with leading 2 give a text
        // height of 30, and the second line starts at y 18.
        textH_ += line.height + (k + 1 < lines_.size() ? leading : 0);
        y += line.height + leading;
    }
    // An empty field has no text height, as the runtime reports it.
    if (runs_.empty()) textH_ = 0;
}

// Replaces code points from begin up to end; equal ends make it a plain insertion. It neither
// moves the caret nor dispatches CHANGE, so callers must do both.
void TextField::replaceRange(int begin, int end, const std::string& utf8) {
    int len = length();
    begin = std::clamp(begin, 0, len);
    end = std::clamp(end, begin, len);
    // New text takes the format of the character before it, or of the first character when
    // inserted at the start.
    TextFormat f = begin > 0 ? getTextFormat(begin - 1) : (len > 0 ? getTextFormat(0) : defaultTextFormat);
    std::vector<Run> out;
    int pos = 0;
    bool inserted = false;
    // A position between two runs satisfies the test below for both. With "ab" and "cd" and begin
    // 2, the text goes in after "ab" and the flag stops a second copy.
    auto insertNew = [&] {
        if (!inserted) appendRun(out, utf8, f);
        inserted = true;
    };
    for (const Run& r : runs_) {
        int n = codePoints(r.text);
        int a = std::clamp(begin - pos, 0, n), b = std::clamp(end - pos, 0, n);
        std::size_t ba = byteOffset(r.text, a), bb = byteOffset(r.text, b);
        appendRun(out, r.text.substr(0, ba), r.format);
        if (begin >= pos && begin <= pos + n) insertNew();
        appendRun(out, r.text.substr(bb), r.format);
        pos += n;
    }
    // Covers the empty field, where the loop has no run to insert at.
    insertNew();
    runs_ = std::move(out);
    invalidate();
}

// Replaces the selection, or inserts at the caret when there is none. The field's type is not
// checked here, so code can also call it on a dynamic field.
void TextField::insertText(const std::string& raw) {
    std::string utf8 = normaliseBreaks(raw);
    // Comes after the normalising, so carriage returns are removed as well.
    if (!multiline) std::erase(utf8, '\n');
    if (selBegin_ == selEnd_) selBegin_ = selEnd_ = std::clamp(caret_, 0, length());
    int selLen = selEnd_ - selBegin_;
    if (maxChars > 0) {
        // Selected characters are about to go and so free their room: maxChars 10, length 8 and 3
        // selected leave room for 5. A field already over the limit gets 0.
        int room = std::max(0, maxChars - (length() - selLen));
        utf8 = utf8.substr(0, byteOffset(utf8, room));
    }
    // Empty text with a selection still goes on, and deletes the selection.
    if (utf8.empty() && selLen == 0) return;
    int at = selBegin_;
    replaceRange(selBegin_, selEnd_, utf8);
    // Set before the dispatch, so a CHANGE listener sees the finished text and caret.
    caret_ = selBegin_ = selEnd_ = at + codePoints(utf8);
    Event change(EventType::CHANGE, true);
    dispatchEvent(change);
}

// Accepts the ends in either order: 5 and 2 select 2 to 5, with the caret at 5.
void TextField::setSelection(int begin, int end) {
    int len = length();
    begin = std::clamp(begin, 0, len);
    end = std::clamp(end, 0, len);
    if (end < begin) std::swap(begin, end);
    selBegin_ = begin;
    selEnd_ = end;
    caret_ = end;
}

void TextField::handleKey(const KeyEvent& key) {
    if (type != TextFieldType::Input) return;
    // A CHANGE listener may drop the last other reference to this field; this one keeps it alive
    // until the method returns.
    auto keep = weak_from_this().lock();
    int len = length();
    caret_ = std::clamp(caret_, 0, len);
    // Without a selection, both ends follow the caret, so the cases below can work from either.
    if (selBegin_ == selEnd_) selBegin_ = selEnd_ = caret_;
    auto erase = [&](int a, int b) {
        if (a >= b) return;
        replaceRange(a, b, "");
        caret_ = selBegin_ = selEnd_ = a;
        Event change(EventType::CHANGE, true);
        dispatchEvent(change);
    };
    switch (key.keyCode) {
        case Keys::BACKSPACE:
            if (selBegin_ != selEnd_) erase(selBegin_, selEnd_);
            else erase(caret_ - 1, caret_);
            return;
        case Keys::DELETE:
            if (selBegin_ != selEnd_) erase(selBegin_, selEnd_);
            else erase(caret_, std::min(len, caret_ + 1));
            return;
        case Keys::LEFT:
            // With a selection, an arrow key only collapses it to the end on that side: from 2 to
            // 5, left goes to 2 and right to 5.
            caret_ = selBegin_ != selEnd_ ? selBegin_ : std::max(0, caret_ - 1);
            selBegin_ = selEnd_ = caret_;
            return;
        case Keys::RIGHT:
            caret_ = selBegin_ != selEnd_ ? selEnd_ : std::min(len, caret_ + 1);
            selBegin_ = selEnd_ = caret_;
            return;
        case Keys::ENTER:
            if (multiline) insertText("\n");
            return;
        default: break;
    }
    if (key.text.empty()) return;
    // Keeps control characters out of the text. Without the cast, the lead byte of a multi-byte
    // character could be negative and be refused as well.
    if (static_cast<unsigned char>(key.text[0]) < 0x20 || key.text[0] == 0x7F) return;
    insertText(key.text);
}

}  // namespace rt
