#include "search/LiteralFinder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TRAWLET_AVX2 1
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlet::search {

namespace {

// How common a byte is in text and source code, 0 for the rarest: the vector search keys
// on the text's two rarest bytes, so that few places need the whole text compared.
int commonness(unsigned char c) {
    static const auto kRanks = [] {
        std::array<unsigned char, 256> ranks{};
        // From the rarest listed to the most common; bytes not listed are rarer still.
        const char* kOrder =
            "QJZXqjzKVWY`~^@$!%?|\\&'\"#<>+:[]{}BGFHUPMOLNDRICSAETkvxyw2345678910"
            "-*,.;=()\tbgfpmhlducrsnioate_\n ";
        int rank = 1;
        for (const char* p = kOrder; *p; ++p) ranks[static_cast<unsigned char>(*p)] = rank++;
        return ranks;
    }();
    return kRanks[c];
}

const char* plainFind(const char* hay, std::size_t size, std::string_view needle) {
    if (needle.size() > size) return nullptr;
#if defined(__GLIBC__)
    return static_cast<const char*>(::memmem(hay, size, needle.data(), needle.size()));
#else
    const char* end = hay + size;
    const char* at = std::search(
        hay, end, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return at == end ? nullptr : at;
#endif
}

#if defined(TRAWLET_AVX2)
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool processorHasAvx2() { return false; }
#endif

std::atomic<bool> gVector{processorHasAvx2()};

#if defined(TRAWLET_AVX2)

__attribute__((target("avx2"))) std::uint32_t pairMask(const char* at, std::size_t first,
                                                        std::size_t second, __m256i a,
                                                        __m256i b) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + first));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + second));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
}

__attribute__((target("avx2"))) const char* vectorFind(const char* hay, std::size_t size,
                                                       std::string_view needle,
                                                       std::size_t first, std::size_t second) {
    const std::size_t length = needle.size();
    const __m256i a = _mm256_set1_epi8(needle[first]);
    const __m256i b = _mm256_set1_epi8(needle[second]);
    std::size_t k = 0;
    std::size_t misses = 0;
    // Each round looks at the 64 places k .. k+63; every place it tests has the whole
    // needle inside the block, so the compares never read past it.
    while (size - k >= length + 63) {
        std::uint64_t mask = pairMask(hay + k, first, second, a, b) |
                             std::uint64_t{pairMask(hay + k + 32, first, second, a, b)} << 32;
        while (mask) {
            const char* at = hay + k + __builtin_ctzll(mask);
            if (std::memcmp(at, needle.data(), length) == 0) return at;
            ++misses;
            mask &= mask - 1;
        }
        k += 64;
        // An input full of near misses would make this quadratic; the plain search is not.
        if (misses > 64 && misses * 16 > k) return plainFind(hay + k, size - k, needle);
    }
    // The places left are fewer than a round: one more round that ends at the last place,
    // its places already looked at masked off.
    if (k > 0 && k <= size - length) {
        const std::size_t last = size - length - 63;
        std::uint64_t mask = pairMask(hay + last, first, second, a, b) |
                             std::uint64_t{pairMask(hay + last + 32, first, second, a, b)} << 32;
        mask &= ~std::uint64_t{0} << (k - last);
        while (mask) {
            const char* at = hay + last + __builtin_ctzll(mask);
            if (std::memcmp(at, needle.data(), length) == 0) return at;
            mask &= mask - 1;
        }
        return nullptr;
    }
    return plainFind(hay + k, size - k, needle);
}

__attribute__((target("avx2"))) const char* vectorFindSpecial(const char* p, std::size_t size) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i ctrlZ = _mm256_set1_epi8(0x1A);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, ctrlZ)),
            _mm256_or_si256(_mm256_cmpeq_epi8(y, cr), _mm256_cmpeq_epi8(y, ctrlZ)));
        if (!_mm256_testz_si256(any, any)) break;
    }
    for (; i < size; ++i)
        if (p[i] == '\r' || p[i] == 0x1A) return p + i;
    return nullptr;
}

__attribute__((target("avx2"))) std::int64_t vectorCountLineFeeds(const char* p,
                                                                  std::size_t size) {
    // Each byte lane counts its column's LFs for at most 255 rounds; the sum of absolute
    // differences then adds the lanes up.
    const __m256i lineFeeds = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    std::int64_t count = 0;
    std::size_t i = 0;
    while (i + 64 <= size) {
        __m256i lanesA = zero, lanesB = zero;
        for (int round = 0; round < 255 && i + 64 <= size; ++round, i += 64) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
            lanesA = _mm256_sub_epi8(lanesA, _mm256_cmpeq_epi8(x, lineFeeds));
            lanesB = _mm256_sub_epi8(lanesB, _mm256_cmpeq_epi8(y, lineFeeds));
        }
        const __m256i sums =
            _mm256_add_epi64(_mm256_sad_epu8(lanesA, zero), _mm256_sad_epu8(lanesB, zero));
        count += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                 _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3);
    }
    for (; i < size; ++i) count += p[i] == '\n';
    return count;
}

#endif

std::int64_t plainCountLineFeeds(const char* p, std::size_t size) {
    std::int64_t count = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Each byte lane of the accumulator counts its column's LFs, at most 255 rounds at a
    // time; the sum of absolute differences then adds the lanes up.
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    while (i + 16 <= size) {
        __m128i lanes = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, lineFeeds));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#else
    // Eight bytes at a time: a byte equal to LF becomes zero, and the high bit of each byte
    // of t is set exactly for the non-zero bytes (no carry crosses a byte). Each byte of
    // the accumulator counts its column's LFs; 31 words keep every column below 32, so
    // that the multiplication sums all eight into the top byte without overflow.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLineFeeds = kOnes * '\n';
    while (i + 8 <= size) {
        std::uint64_t columns = 0;
        for (int word = 0; word < 31 && i + 8 <= size; ++word, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            w ^= kLineFeeds;
            const std::uint64_t t = ((w & kLow7) + kLow7) | w;
            columns += (~t & ~kLow7) >> 7;
        }
        count += static_cast<std::int64_t>((columns * kOnes) >> 56);
    }
#endif
    for (; i < size; ++i) count += p[i] == '\n';
    return count;
}

}  // namespace

void LiteralFinder::reset(std::string_view needle) {
    m_needle.assign(needle);
    m_first = m_second = 0;
    if (needle.size() < 2) return;
    // The rarest byte, then the rarest one at another place (another value if there is
    // one, so that the two tests are not one test twice).
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < needle.size(); ++i)
        if (commonness(needle[i]) < commonness(needle[rarest])) rarest = i;
    std::size_t other = rarest == 0 ? 1 : 0;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if (i == rarest) continue;
        const bool differs = needle[i] != needle[rarest];
        const bool otherDiffers = needle[other] != needle[rarest];
        if ((differs && !otherDiffers) ||
            (differs == otherDiffers && commonness(needle[i]) < commonness(needle[other])))
            other = i;
    }
    m_first = std::min(rarest, other);
    m_second = std::max(rarest, other);
}

const char* LiteralFinder::find(const char* hay, std::size_t size) const {
    const std::size_t length = m_needle.size();
    if (length == 0 || length > size) return nullptr;
    if (length == 1) return static_cast<const char*>(std::memchr(hay, m_needle[0], size));
#if defined(TRAWLET_AVX2)
    if (gVector.load(std::memory_order_relaxed))
        return vectorFind(hay, size, m_needle, m_first, m_second);
#endif
    return plainFind(hay, size, m_needle);
}

bool LiteralFinder::vectorSearch() { return gVector.load(std::memory_order_relaxed); }

void LiteralFinder::allowVectorSearch(bool allow) { gVector = allow && processorHasAvx2(); }

const char* findCarriageReturnOrCtrlZ(const char* p, std::size_t size) {
#if defined(TRAWLET_AVX2)
    if (gVector.load(std::memory_order_relaxed)) return vectorFindSpecial(p, size);
#endif
    const void* cr = std::memchr(p, '\r', size);
    const std::size_t end = cr ? static_cast<const char*>(cr) - p : size;
    const void* z = std::memchr(p, 0x1A, end);
    return static_cast<const char*>(z ? z : cr);
}

std::int64_t countLineFeeds(const char* p, std::size_t size) {
#if defined(TRAWLET_AVX2)
    if (gVector.load(std::memory_order_relaxed)) return vectorCountLineFeeds(p, size);
#endif
    return plainCountLineFeeds(p, size);
}

}  // namespace trawlet::search
