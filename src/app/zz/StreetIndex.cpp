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

void lowerInPlace(char* out, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < size) {
            // U+00C0..U+00DE, the multiplication sign aside.
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                out[i + 1] = static_cast<char>(next + 32);
            ++i;
        }
    }
}

}  // namespace

std::string StreetIndex::lower(std::string_view text) {
    std::string out(text);
    lowerInPlace(out.data(), out.size());
    return out;
}

void StreetIndex::build(const std::vector<StreetData>& streets) {
    build(std::make_shared<const std::vector<StreetData>>(streets));
    builtData_ = streets.data();
}

void StreetIndex::build(std::shared_ptr<const std::vector<StreetData>> list) {
    const std::vector<StreetData>& streets = *list;
    buffer_.clear();
    starts_.clear();
    typeLength_.clear();
    byType_.clear();
    types_.clear();
    separatorInside_ = false;
    std::string lastType;
    std::size_t bytes = 0;
    for (const StreetData& s : streets) bytes += s.type.size() + s.name.size() + 2;
    buffer_.reserve(bytes);
    starts_.reserve(streets.size() + 1);
    typeLength_.reserve(streets.size());
    for (std::size_t i = 0; i < streets.size(); ++i) {
        const StreetData& s = streets[i];
        starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
        const std::size_t typeStart = buffer_.size();
        buffer_ += s.type;
        buffer_ += ' ';
        buffer_ += s.name;
        buffer_ += SEPARATOR;
        lowerInPlace(buffer_.data() + typeStart, buffer_.size() - typeStart);
        typeLength_.push_back(static_cast<std::uint32_t>(s.type.size()));
        const std::string_view type(buffer_.data() + typeStart, s.type.size());
        if (type != lastType) {
            lastType = type;
            types_.emplace(type);
        }
        if (s.type.find(SEPARATOR) != std::string::npos ||
            s.name.find(SEPARATOR) != std::string::npos)
            separatorInside_ = true;
    }
    starts_.push_back(static_cast<std::uint32_t>(buffer_.size()));
    builtData_ = streets.data();
    builtSize_ = streets.size();
    streets_ = std::move(list);
    // Only the slow path, for a list with line breaks inside, needs the
    // streets grouped by type.
    if (separatorInside_)
        for (std::size_t i = 0; i < streets_->size(); ++i)
            byType_[lower((*streets_)[i].type)].push_back(static_cast<int>(i));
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
    // "type rest": the type before the first blank, the rest inside the name.
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return out;
    const auto group = byType_.find(text.substr(0, blank));
    if (group == byType_.end()) return out;
    const std::string_view rest = std::string_view(text).substr(blank);
    std::vector<int> byRest;
    for (int i : group->second)
        if (contains(nameOf(i), rest)) byRest.push_back(i);
    return byRest.empty() ? out : merged(out, byRest);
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

std::size_t StreetIndex::find(std::string_view text, std::size_t i) const {
    // Candidates are the places where the text's first and last bytes both
    // sit, sixteen places at a time; the bytes between are compared there.
    const char* p = buffer_.data();
    const std::size_t n = buffer_.size(), m = text.size();
    if (m == 0 || m > n) return std::string::npos;
#if defined(__SSE2__)
    const char* middle = text.data() + 1;
    const std::size_t middleLength = m >= 2 ? m - 2 : 0;
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i last = _mm_set1_epi8(text[m - 1]);
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (m < 3 || std::memcmp(p + pos + 1, middle, middleLength) == 0) return pos;
            mask &= mask - 1;
        }
    }
#endif
    if (i + m > n) return std::string::npos;
    const void* hit = memmem(p + i, n - i, text.data(), m);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - p) : std::string::npos;
}

int StreetIndex::nextLabelHit(std::string_view text, std::size_t& pos, int& hint) const {
    const std::size_t hit = find(text, pos);
    if (hit == std::string::npos) {
        pos = buffer_.size();
        return -1;
    }
    hint = labelAt(static_cast<std::uint32_t>(hit), hint);
    pos = starts_[hint + 1];
    return hint;
}

int StreetIndex::nextRestHit(std::string_view type, std::string_view rest, std::size_t& pos,
                             int& hint) const {
    // The rest is searched in the whole buffer; a hit counts where its label
    // has the type and the hit lies inside the name.
    for (;;) {
        const std::size_t hit = find(rest, pos);
        if (hit == std::string::npos) {
            pos = buffer_.size();
            return -1;
        }
        const int label = hint = labelAt(static_cast<std::uint32_t>(hit), hint);
        const std::uint32_t start = starts_[label];
        if (typeLength_[label] != type.size() ||
            std::memcmp(buffer_.data() + start, type.data(), type.size()) != 0) {
            pos = starts_[label + 1];
            continue;
        }
        if (hit < start + typeLength_[label] + 1) {
            // The blank between type and name: the name may hold it later.
            pos = hit + 1;
            continue;
        }
        pos = starts_[label + 1];
        return label;
    }
}

StreetIndex::Matches StreetIndex::search(std::string_view typed) const {
    Matches m;
    m.index_ = this;
    m.text_ = lower(typed);
    m.done_ = false;
    if (m.text_.empty()) {
        m.everything_ = true;
        return m;
    }
    if (separatorInside_ || m.text_.find(SEPARATOR) != std::string::npos) {
        m.found_ = slowMatches(m.text_);
        m.done_ = true;
        return m;
    }
    const std::size_t blank = m.text_.find(' ');
    if (blank != std::string::npos && blank > 0 && types_.count(m.text_.substr(0, blank))) {
        m.type_ = m.text_.substr(0, blank);
        m.rest_ = m.text_.substr(blank);
        m.restNext_ = -2;
    }
    return m;
}

std::vector<int> StreetIndex::matches(std::string_view typed) const {
    return search(typed).all();
}

// ---------------------------------------------------------------------------

int StreetIndex::Matches::nextLabel() const {
    if (labelNext_ == -2) labelNext_ = index_->nextLabelHit(text_, labelPos_, labelHint_);
    return labelNext_;
}

int StreetIndex::Matches::nextRest() const {
    if (restNext_ == -2) restNext_ = index_->nextRestHit(type_, rest_, restPos_, restHint_);
    return restNext_;
}

void StreetIndex::Matches::extend(std::size_t n) const {
    if (done_) return;
    if (everything_) {
        const std::size_t total = index_->size();
        for (std::size_t i = found_.size(); i < std::min(n, total); ++i)
            found_.push_back(static_cast<int>(i));
        done_ = found_.size() == total;
        return;
    }
    while (found_.size() < n) {
        const int a = nextLabel(), b = nextRest();
        if (a < 0 && b < 0) {
            done_ = true;
            return;
        }
        // The smaller of the two next hits; both, when they are the same street.
        const int next = a < 0 ? b : b < 0 ? a : std::min(a, b);
        if (a == next) labelNext_ = -2;
        if (b == next) restNext_ = -2;
        found_.push_back(next);
    }
}

bool StreetIndex::Matches::moreThan(std::size_t n) const {
    if (n < found_.size()) return true;
    extend(n + 1);
    return n < found_.size();
}

int StreetIndex::Matches::at(std::size_t n) const {
    extend(n + 1);
    return found_.at(n);
}

std::size_t StreetIndex::Matches::upTo(std::size_t n) const {
    extend(n);
    return std::min(n, found_.size());
}

std::vector<int> StreetIndex::Matches::all() const {
    extend(static_cast<std::size_t>(-1));
    return found_;
}
