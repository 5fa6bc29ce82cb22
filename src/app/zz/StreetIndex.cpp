/*
 * Finds the streets whose label holds a typed text, after both have gone through the same
 * lower-casing. The build step writes all labels into one buffer and keeps beside it their start
 * offsets and the street indices grouped by type. A query searches that buffer in one pass, then
 * adds streets whose type is the first typed word and whose name holds the rest. Results are
 * ascending indices, without duplicates, into the vector last built from, so a changed list needs
 * a new build before the next query.
 */
#include "zz/StreetIndex.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char SEPARATOR = '\n';

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The union of two ascending lists.
std::vector<int> merged(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<int> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

}  // namespace

// Changes bytes in place and never the length, so lengths and offsets taken from the lowered text
// stay valid. Other multi-byte letters pass through as they are.
std::string StreetIndex::lower(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00C0..U+00DE, the multiplication sign aside.
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 32);
            ++i;
        }
    }
    return out;
}

void StreetIndex::build(const std::vector<StreetData>& streets) {
    buffer_.clear();
    starts_.clear();
    typeLength_.clear();
    byType_.clear();
    separatorInside_ = false;
    std::size_t bytes = 0;
    // The 2 counts the blank and the separator added to each street.
    for (const StreetData& s : streets) bytes += s.type.size() + s.name.size() + 2;
    buffer_.reserve(bytes);
    starts_.reserve(streets.size() + 1);
    typeLength_.reserve(streets.size());
    for (std::size_t i = 0; i < streets.size(); ++i) {
        const StreetData& s = streets[i];
        starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
        std::string type = lower(s.type);
        typeLength_.push_back(static_cast<std::uint32_t>(type.size()));
        buffer_ += type;
        buffer_ += ' ';
        buffer_ += lower(s.name);
        buffer_ += SEPARATOR;
        if (s.type.find(SEPARATOR) != std::string::npos ||
            s.name.find(SEPARATOR) != std::string::npos)
            separatorInside_ = true;
        // Indices are added in rising order, which keeps each group sorted as merged needs. The
        // move comes last because type is still read above.
        byType_[std::move(type)].push_back(static_cast<int>(i));
    }
    // The closing offset lets the last label find its end like the others: "Via Roma" and "Via Po"
    // give starts 0, 9 and 16.
    starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
    streets_ = streets;
    builtData_ = streets.data();
    builtSize_ = streets.size();
}

bool StreetIndex::builtFrom(const std::vector<StreetData>& streets) const {
    // Compares the storage address and count, not the contents. Even an empty list leaves one
    // entry in starts_ once built.
    return !starts_.empty() && builtData_ == streets.data() && builtSize_ == streets.size();
}

std::string_view StreetIndex::labelOf(int i) const {
    // Without the separator.
    return std::string_view(buffer_).substr(starts_[i], starts_[i + 1] - starts_[i] - 1);
}

std::string_view StreetIndex::nameOf(int i) const {
    return labelOf(i).substr(typeLength_[i] + 1);
}

std::vector<int> StreetIndex::slowMatches(const std::string& text) const {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(size()); ++i)
        if (contains(labelOf(i), text)) out.push_back(i);
    return out;
}

// Needs an offset inside the buffer and not before label from. If the first test fails, label from
// + 1 therefore exists and starts_[from + 2] is in range.
int StreetIndex::labelAt(std::uint32_t offset, int from) const {
    // Hits come in order and mostly close together: look next door first.
    if (starts_[from + 1] > offset) return from;
    if (starts_[from + 2] > offset) return from + 1;
    return static_cast<int>(std::upper_bound(starts_.begin() + from, starts_.end(), offset) -
                            starts_.begin()) -
           1;
}

std::vector<int> StreetIndex::labelHits(const std::string& text) const {
    // Candidates are the places where the text's first and last bytes both
    // sit, sixteen places at a time; the bytes between are compared there.
    // After a hit the search goes on at the next label.
    std::vector<int> found;
    const char* p = buffer_.data();
    const std::size_t n = buffer_.size(), m = text.size();
    if (m == 0 || m > n) return found;
    const char* middle = text.data() + 1;
    const std::size_t middleLength = m >= 2 ? m - 2 : 0;
    int label = 0;
    std::size_t i = 0;
    auto hitAt = [&](std::size_t pos) {
        label = labelAt(static_cast<std::uint32_t>(pos), label);
        found.push_back(label);
        // Jumping to the next label keeps a street from being listed twice.
        i = starts_[label + 1];
    };
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[m - 1]);
    // The second load starts m - 1 bytes further on, so its sixteen bytes must also end within the
    // buffer.
    while (i + m - 1 + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        const std::size_t block = i;
        while (mask) {
            // The lowest set bit is the earliest candidate in the block.
            const std::size_t pos = block + static_cast<std::size_t>(__builtin_ctz(mask));
            if (m < 3 || std::memcmp(p + pos + 1, middle, middleLength) == 0) {
                hitAt(pos);
                break;
            }
            mask &= mask - 1;
        }
        // A hit has already moved i past block; only a block without one is stepped over whole.
        if (i == block) i += 16;
    }
#endif
    // Takes the tail too short for a full block, or the whole buffer without SSE2.
    while (i + m <= n) {
        const void* hit = memmem(p + i, n - i, text.data(), m);
        if (!hit) break;
        hitAt(static_cast<std::size_t>(static_cast<const char*>(hit) - p));
    }
    return found;
}

std::vector<int> StreetIndex::matches(std::string_view typed) const {
    const std::string text = lower(typed);
    const int count = static_cast<int>(size());
    std::vector<int> found;
    if (text.empty()) {
        found.resize(count);
        for (int i = 0; i < count; ++i) found[i] = i;
        return found;
    }
    // The name or the whole label holds the text.
    if (separatorInside_ || text.find(SEPARATOR) != std::string::npos) {
        // Searching each label alone keeps a text with a newline from matching across two labels.
        found = slowMatches(text);
    } else {
        found = labelHits(text);
    }
    // "type rest": the type before the first blank, the rest inside the name.
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return found;
    const auto group = byType_.find(text.substr(0, blank));
    if (group == byType_.end()) return found;
    // The rest keeps its leading blank, so it must start a later word of the name: "via monte"
    // finds "Via del Monte" through " monte", though the label lacks "via monte".
    const std::string_view rest = std::string_view(text).substr(blank);
    std::vector<int> byRest;
    for (int i : group->second)
        if (contains(nameOf(i), rest)) byRest.push_back(i);
    return byRest.empty() ? found : merged(found, byRest);
}
