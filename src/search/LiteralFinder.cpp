#include "search/LiteralFinder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>

#include "platform/Utf8.h"
#include "search/ByteRanks.h"
#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif

namespace trawlet::search {

namespace {

// How common a byte is in text and source code, 0 for the rarest: the vector search keys
// on the text's two rarest bytes, so that few places need the whole text compared.
int commonness(unsigned char c) { return kByteRanks[c]; }

const char* plainFind(const char* hay, std::size_t size, std::string_view needle) {
    if (needle.size() > size) return nullptr;
#if defined(__GLIBC__)
    return static_cast<const char*>(::memmem(hay, size, needle.data(), needle.size()));
#else
    const char* end = hay + size;
    const char* at =
        std::search(hay, end, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return at == end ? nullptr : at;
#endif
}

#if defined(TRAWLET_AVX2)

__attribute__((target("avx2"))) std::uint32_t pairMask(const char* at, std::size_t first,
                                                       std::size_t second, __m256i a, __m256i b) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + first));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + second));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(x, a), _mm256_cmpeq_epi8(y, b));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
}

__attribute__((target("avx2"))) const char* vectorFind(const char* hay, std::size_t size,
                                                       std::string_view needle, std::size_t first,
                                                       std::size_t second) {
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

#endif

}  // namespace

void LiteralFinder::reset(std::string_view needle) {
    m_needle.assign(needle);
    m_first = m_second = 0;
    if (needle.size() < 2) return;
    // The rarest byte, then the rarest one at another place: of another character if there
    // is one (the bytes of one character go together, the second of ř nearly always
    // following its first), of another value if there is one (so that the two tests are not
    // one test twice).
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < needle.size(); ++i)
        if (commonness(needle[i]) < commonness(needle[rarest])) rarest = i;
    // Where the rarest byte's character begins and ends, as the text's bytes divide.
    std::size_t characterFrom = 0, characterTo = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(needle.data());
    while (characterTo <= rarest) {
        characterFrom = characterTo;
        characterTo +=
            platform::utf8::characterLength(bytes + characterTo, needle.size() - characterTo);
    }
    const auto score = [&](std::size_t i) {
        const bool sameCharacter = characterFrom <= i && i < characterTo;
        return std::make_tuple(sameCharacter, needle[i] == needle[rarest], commonness(needle[i]));
    };
    std::size_t other = rarest == 0 ? 1 : 0;
    for (std::size_t i = 0; i < needle.size(); ++i)
        if (i != rarest && score(i) < score(other)) other = i;
    m_first = std::min(rarest, other);
    m_second = std::max(rarest, other);
}

const char* LiteralFinder::find(const char* hay, std::size_t size) const {
    const std::size_t length = m_needle.size();
    if (length == 0 || length > size) return nullptr;
    if (length == 1) return static_cast<const char*>(std::memchr(hay, m_needle[0], size));
#if defined(TRAWLET_AVX2)
    if (vectorSearch()) return vectorFind(hay, size, m_needle, m_first, m_second);
#endif
    return plainFind(hay, size, m_needle);
}

}  // namespace trawlet::search
