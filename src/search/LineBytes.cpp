#include "search/LineBytes.h"

#include <cstring>

#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlet::search {

namespace {

#if defined(TRAWLET_AVX2)

__attribute__((target("avx2"))) const char* vectorFindSpecial(const char* p, std::size_t size) {
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        const __m256i any =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(x, ctrlZ)),
                            _mm256_or_si256(_mm256_cmpeq_epi8(y, cr), _mm256_cmpeq_epi8(y, ctrlZ)));
        if (!_mm256_testz_si256(any, any)) break;
    }
    for (; i < size; ++i)
        if (p[i] == '\r' || p[i] == kCtrlZ) return p + i;
    return nullptr;
}

__attribute__((target("avx2"))) std::int64_t vectorCountLineFeeds(const char* p, std::size_t size) {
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

const char* findCarriageReturnOrCtrlZ(const char* p, std::size_t size) {
#if defined(TRAWLET_AVX2)
    if (vectorSearch()) return vectorFindSpecial(p, size);
#endif
    const void* cr = std::memchr(p, '\r', size);
    const std::size_t end = cr ? static_cast<const char*>(cr) - p : size;
    const void* z = std::memchr(p, kCtrlZ, end);
    return static_cast<const char*>(z ? z : cr);
}

std::int64_t countLineFeeds(const char* p, std::size_t size) {
#if defined(TRAWLET_AVX2)
    if (vectorSearch()) return vectorCountLineFeeds(p, size);
#endif
    return plainCountLineFeeds(p, size);
}

std::size_t inputEnd(const char* p, std::size_t size, std::uint64_t offset, bool afterLineFeed) {
    for (std::size_t i = 0; i < size;) {
        const void* z = std::memchr(p + i, kCtrlZ, size - i);
        if (!z) break;
        const std::size_t at = static_cast<const char*>(z) - p;
        const bool lineStart = at == 0 ? afterLineFeed : p[at - 1] == '\n';
        if (lineStart || (offset + at) % kCtrlZBlock == 0) return at;
        i = at + 1;
    }
    return size;
}

const char* findLastLineFeed(const char* p, std::size_t size) {
#if defined(__GLIBC__)
    return static_cast<const char*>(::memrchr(p, '\n', size));
#else
    for (std::size_t i = size; i > 0; --i)
        if (p[i - 1] == '\n') return p + i - 1;
    return nullptr;
#endif
}

}  // namespace trawlet::search
