#include "platform/ListedNames.h"

#include <algorithm>
#include <cstring>

namespace trawlet::platform {

namespace {

// The first block is small, as nearly every folder is; blocks double up to the largest.
constexpr std::size_t kFirstBlock = 4096;
// Records sorted at a time with their keys beside them, before the sorted runs are merged:
// a megabyte of keys, and a few milliseconds of work between two looks at `givenUp`.
constexpr std::size_t kRunLength = std::size_t{1} << 16;

unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool isDot(const char* name) { return name[0] == '.' && name[1] == 0; }
bool isDotDot(const char* name) { return name[0] == '.' && name[1] == '.' && name[2] == 0; }

// Eight bytes of the name from `depth` on, upper-cased, in big-endian order; zeros after its
// end. `depth` is at most the name's length. No name holds a zero byte, so a name that ends
// comes before its longer namesakes.
std::uint64_t keyAt(const char* name, std::size_t depth) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name) + depth;
    std::uint64_t key = 0;
    std::size_t i = 0;
    for (; i < 8 && bytes[i]; ++i) key = key << 8 | upper(bytes[i]);
    return i == 0 ? 0 : key << (8 * (8 - i));
}

// The first key of a name: "." and ".." take the two below every other name's.
std::uint64_t firstKey(const char* name) {
    if (isDot(name)) return 0;
    if (isDotDot(name)) return 1;
    return keyAt(name, 0);
}

// NamePattern::listedBefore for terminated names, without measuring them first.
bool listedBefore(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const unsigned char p = upper(*x), q = upper(*y);
        if (p != q) return p < q;
        if (p == 0) break;
    }
    return std::strcmp(a, b) < 0;  // equal but for letter case: by their bytes
}

// A name's first two keys, which decide nearly every comparison between two names.
struct TwoKeys {
    std::uint64_t first, second;
    explicit TwoKeys(const char* name) : first(firstKey(name)) {
        second = first == 0 || first == 1 || (first & 0xFF) == 0 ? 0 : keyAt(name, 8);
    }
    bool operator==(const TwoKeys&) const = default;
    bool operator<(const TwoKeys& other) const {
        return first != other.first ? first < other.first : second < other.second;
    }
};

}  // namespace

struct ListedNames::Keyed {
    std::uint64_t key;
    std::uint32_t record;
};

char* ListedNames::add(std::string_view name) {
    const std::size_t size = m_headerSize + name.size() + 1;
    if (m_blocks.empty() || m_used + size > m_blockSize) {
        if (m_blocks.size() >= kMaxBlocks) return nullptr;
        std::size_t next = m_blocks.empty()
                               ? kFirstBlock
                               : std::min(2 * m_blockSize, std::size_t{1} << kBlockBits);
        next = std::max(next, size);
        // Not value-initialised: a block's pages are touched only as records fill them.
        m_blocks.emplace_back(new char[next]);
        m_blockSize = next;
        m_used = 0;
    }
    const std::uint32_t record =
        static_cast<std::uint32_t>((m_blocks.size() - 1) << kBlockBits | m_used);
    char* at = m_blocks.back().get() + m_used;
    std::memcpy(at + m_headerSize, name.data(), name.size());
    at[m_headerSize + name.size()] = 0;
    m_order.push_back(record);
    m_used += size;
    return at;
}

// Sorts by the names' keys at `depth`, then each run of equal keys by the next eight bytes:
// every name is read once per eight bytes it shares with another, never once per comparison.
void ListedNames::sortRun(Keyed* begin, Keyed* end, std::size_t depth) const {
    constexpr std::ptrdiff_t kAhead = 8;  // names asked for from memory before they are read
    for (Keyed* k = begin; k != end; ++k) {
        if (end - k > kAhead) __builtin_prefetch(name(k[kAhead].record));
        k->key = depth == 0 ? firstKey(name(k->record)) : keyAt(name(k->record), depth);
    }
    std::sort(begin, end, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (Keyed* run = begin; run != end;) {
        Keyed* after = run + 1;
        while (after != end && after->key == run->key) ++after;
        if (after - run > 1) {
            if ((run->key & 0xFF) == 0) {
                // The names end within these bytes: equal but for letter case, so by bytes.
                std::sort(run, after, [this](const Keyed& a, const Keyed& b) {
                    return std::strcmp(name(a.record), name(b.record)) < 0;
                });
            } else {
                sortRun(run, after, depth + 8);
            }
        }
        run = after;
    }
}

bool ListedNames::sort(const std::atomic<bool>* givenUp) {
    const auto given = [givenUp] { return givenUp && givenUp->load(std::memory_order_relaxed); };
    const std::size_t count = m_order.size();
    std::vector<Keyed> keyed(std::min(count, kRunLength));
    for (std::size_t from = 0; from < count; from += kRunLength) {
        if (given()) return false;
        const std::size_t n = std::min(kRunLength, count - from);
        for (std::size_t i = 0; i < n; ++i) keyed[i].record = m_order[from + i];
        sortRun(keyed.data(), keyed.data() + n, 0);
        for (std::size_t i = 0; i < n; ++i) m_order[from + i] = keyed[i].record;
    }
    keyed = {};
    return count <= kRunLength || merge(kRunLength, givenUp);
}

// Merges the sorted runs of `runLength` records into one order, the heads of the runs in a
// heap by their first keys: a name is read once as it becomes a head, and again only to
// settle a tie of sixteen bytes.
bool ListedNames::merge(std::size_t runLength, const std::atomic<bool>* givenUp) {
    struct Head {
        TwoKeys keys;
        std::uint32_t record;
        std::size_t at, end;  // in m_order
    };
    // The heap's top is its smallest head.
    const auto after = [this](const Head& a, const Head& b) {
        if (!(a.keys == b.keys)) return b.keys < a.keys;
        return listedBefore(name(b.record), name(a.record));
    };
    const std::size_t count = m_order.size();
    std::vector<Head> heads;
    for (std::size_t from = 0; from < count; from += runLength) {
        const std::uint32_t record = m_order[from];
        heads.push_back({TwoKeys(name(record)), record, from, std::min(count, from + runLength)});
    }
    std::make_heap(heads.begin(), heads.end(), after);
    std::vector<std::uint32_t> merged;
    merged.reserve(count);
    while (!heads.empty()) {
        if (merged.size() % kRunLength == 0 && givenUp && givenUp->load(std::memory_order_relaxed))
            return false;
        std::pop_heap(heads.begin(), heads.end(), after);
        Head& head = heads.back();
        merged.push_back(head.record);
        if (++head.at < head.end) {
            head.record = m_order[head.at];
            head.keys = TwoKeys(name(head.record));
            // The run's next name is read when this one is taken, a while from now.
            if (head.at + 1 < head.end) __builtin_prefetch(name(m_order[head.at + 1]));
            std::push_heap(heads.begin(), heads.end(), after);
        } else {
            heads.pop_back();
        }
    }
    m_order.swap(merged);
    return true;
}

}  // namespace trawlet::platform
