#include "search/FoldedFinder.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/LowerCaseRuns.h"
#include "platform/Utf8.h"
#include "platform/win32.h"
#include "search/ByteRanks.h"
#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif

namespace trawlet::search {

namespace {

namespace utf8 = platform::utf8;

bool continues(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Every character with a simple lower-case form other than itself, by that form: the
// characters that fold to a given one.
const std::vector<std::pair<char32_t, char32_t>>& byLowerForm() {
    static const auto kPairs = [] {
        std::vector<std::pair<char32_t, char32_t>> pairs;
        for (const auto& run : platform::kLowerCaseRuns)
            for (char32_t i = 0; i < run.count; ++i) {
                const char32_t c = run.first + i * run.stride;
                pairs.emplace_back(static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta),
                                   c);
            }
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return kPairs;
}

std::string encoded(char32_t c) {
    std::string bytes(static_cast<std::size_t>(utf8::encodedLength(c)), '\0');
    utf8::encode(c, static_cast<int>(bytes.size()), reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

// The raw forms that CharLowerBuffA folds into the character `folded` (its bytes).
std::vector<std::string> variantsOf(std::string_view folded, char32_t c) {
    std::vector<std::string> variants;
    std::string self(folded);
    platform::CharLowerBuffA(self.data(), static_cast<DWORD>(self.size()));
    if (self == folded) variants.emplace_back(folded);
    const auto& pairs = byLowerForm();
    auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(c, char32_t{0}));
    for (; it != pairs.end() && it->first == c; ++it)
        if (utf8::encodedLength(it->second) == static_cast<int>(folded.size()))
            variants.push_back(encoded(it->second));
    return variants;
}

// How common the bytes are that pass a key's test: those of its most common value.
int keyRank(const FoldedFinder::Key& key) {
    int rank = 0;
    for (unsigned x = 0; x < 256; ++x)
        if ((x & key.mask) == key.value) rank = std::max<int>(rank, kByteRanks[x]);
    return rank;
}

bool passes(const char* at, const FoldedFinder::Key& key) {
    return (static_cast<unsigned char>(at[key.offset]) & key.mask) == key.value;
}

#if defined(TRAWLET_AVX2)

__attribute__((target("avx2"), always_inline)) inline std::uint32_t keyMask(
    const char* at, __m256i firstMask, __m256i firstValue, std::size_t firstOffset,
    __m256i secondMask, __m256i secondValue, std::size_t secondOffset) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + firstOffset));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + secondOffset));
    const __m256i both =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(x, firstMask), firstValue),
                         _mm256_cmpeq_epi8(_mm256_and_si256(y, secondMask), secondValue));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t keyMask64(
    const char* at, __m256i firstMask, __m256i firstValue, std::size_t first, __m256i secondMask,
    __m256i secondValue, std::size_t second) {
    return keyMask(at, firstMask, firstValue, first, secondMask, secondValue, second) |
           std::uint64_t{
               keyMask(at + 32, firstMask, firstValue, first, secondMask, secondValue, second)}
               << 32;
}

// The finder's search of [from, from + size), size >= the text's length + 63.
__attribute__((target("avx2"))) const char* vectorFind(
    FoldedFinder& finder, const FoldedFinder::Key& first, const FoldedFinder::Key& second,
    const char* block, const char* from, std::size_t size, const char* end, bool& gaveUp) {
    const std::size_t length = finder.text().size();
    const __m256i am = _mm256_set1_epi8(static_cast<char>(first.mask));
    const __m256i av = _mm256_set1_epi8(static_cast<char>(first.value));
    const __m256i bm = _mm256_set1_epi8(static_cast<char>(second.mask));
    const __m256i bv = _mm256_set1_epi8(static_cast<char>(second.value));
    const std::size_t a = first.offset, b = second.offset;
    std::size_t k = 0;
    std::size_t misses = 0;
    // Each round looks at the 64 places k .. k+63, every one with the whole text inside
    // [from, from + size), so that the tests never read past it.
    while (size - k >= length + 63) {
        std::uint64_t mask = keyMask64(from + k, am, av, a, bm, bv, b);
        while (mask) {
            const char* at = from + k + __builtin_ctzll(mask);
            if (finder.matchesAt(block, at, end)) return at;
            ++misses;
            mask &= mask - 1;
        }
        k += 64;
        if (misses > 64 && misses * 16 > k) {
            gaveUp = true;
            return nullptr;
        }
    }
    // The places left are fewer than a round: one more round that ends at the last place,
    // its places already looked at masked off.
    if (k <= size - length) {
        const std::size_t last = size - length - 63;
        std::uint64_t mask =
            keyMask64(from + last, am, av, a, bm, bv, b) & (~std::uint64_t{0} << (k - last));
        while (mask) {
            const char* at = from + last + __builtin_ctzll(mask);
            if (finder.matchesAt(block, at, end)) return at;
            mask &= mask - 1;
        }
    }
    return nullptr;
}

#endif

}  // namespace

const char* characterStart(const char* block, const char* at) {
    const char* p = at;
    // Stopped on a continuation byte (four in a row, or the line's first byte), p is where
    // no character goes on across: each of them up to `at` is a byte of its own.
    while (p > block && at - p < 3 && continues(static_cast<unsigned char>(*p))) --p;
    return p;
}

void FoldedFinder::reset(std::string_view text) {
    m_text.assign(text);
    m_keyed = true;
    m_never = false;
    m_first = m_second = Key{};
    if (text.empty()) return;
    struct Candidate {
        Key key;
        std::size_t character;  // the index of the text's character that holds the byte
        int rank;
    };
    std::vector<Candidate> candidates;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0, character = 0; at < text.size(); ++character) {
        char32_t c;
        const int length = utf8::decode(bytes + at, text.size() - at, c);
        if (length == 0) {  // no character: any byte may fold into it, or be it
            ++at;
            continue;
        }
        std::vector<std::string> variants;
        if (length == 1) {
            for (unsigned x = 0; x < 128; ++x)
                if (FoldedFinder::lowerAscii(static_cast<char>(x)) == static_cast<char>(c))
                    variants.emplace_back(1, static_cast<char>(x));
        } else {
            variants = variantsOf(text.substr(at, static_cast<std::size_t>(length)), c);
        }
        if (variants.empty()) {
            m_never = true;
            return;
        }
        for (int i = 0; i < length; ++i) {
            Key key{at + static_cast<std::size_t>(i), 0xFF, 0};
            const auto reference = static_cast<unsigned char>(variants.front()[i]);
            for (const std::string& v : variants)
                key.mask &=
                    static_cast<unsigned char>(~(static_cast<unsigned char>(v[i]) ^ reference));
            key.value = reference & key.mask;
            candidates.push_back({key, character, keyRank(key)});
        }
        at += static_cast<std::size_t>(length);
    }
    if (candidates.empty()) {
        m_keyed = false;
        return;
    }
    // The rarest byte, then the rarest one of another character (the bytes of one character
    // go together: the second of ř nearly always follows its first), with another test if
    // there is one.
    const Candidate* rarest = &candidates.front();
    for (const Candidate& c : candidates)
        if (c.rank < rarest->rank) rarest = &c;
    const Candidate* other = nullptr;
    const auto score = [&](const Candidate& c) {
        const bool sameCharacter = c.character == rarest->character;
        const bool sameTest = c.key.mask == rarest->key.mask && c.key.value == rarest->key.value;
        return std::make_tuple(sameCharacter, sameTest, c.rank);
    };
    for (const Candidate& c : candidates) {
        if (&c == rarest) continue;
        if (!other || score(c) < score(*other)) other = &c;
    }
    if (!other) other = rarest;
    m_first = rarest->key;
    m_second = other->key;
    if (m_second.offset < m_first.offset) std::swap(m_first, m_second);
}

bool FoldedFinder::foldedMatchesAt(const char* block, const char* at, const char* end) {
    const std::size_t size = m_text.size();
    // Fold from where the character at `at` begins up to where the one holding the text's
    // last byte ends: no character has more than three bytes after its first.
    const char* from = characterStart(block, at);
    const char* to = static_cast<std::size_t>(end - at) - size > 3 ? at + size + 3 : end;
    m_scratch.assign(from, to);
    platform::CharLowerBuffA(m_scratch.data(), static_cast<DWORD>(m_scratch.size()));
    return m_scratch.compare(static_cast<std::size_t>(at - from), size, m_text) == 0;
}

const char* FoldedFinder::scalarFind(const char* block, const char* from, const char* last,
                                     const char* end, bool& gaveUp) {
    std::size_t misses = 0;
    for (const char* p = from; p <= last; ++p) {
        if (!passes(p, m_first) || !passes(p, m_second)) continue;
        if (matchesAt(block, p, end)) return p;
        if (++misses > 64 && misses * 16 > static_cast<std::size_t>(p - from)) {
            gaveUp = true;
            return nullptr;
        }
    }
    return nullptr;
}

const char* FoldedFinder::find(const char* block, const char* from, const char* to, const char* end,
                               bool& gaveUp) {
    gaveUp = false;
    const std::size_t length = m_text.size();
    if (length == 0 || m_never || !m_keyed || to < from ||
        static_cast<std::size_t>(to - from) < length)
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(to - from);
#if defined(TRAWLET_AVX2)
    if (vectorSearch() && size >= length + 63)
        return vectorFind(*this, m_first, m_second, block, from, size, end, gaveUp);
#endif
    return scalarFind(block, from, to - length, end, gaveUp);
}

}  // namespace trawlet::search
