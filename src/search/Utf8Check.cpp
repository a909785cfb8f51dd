#include "search/Utf8Check.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/Utf8.h"
#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlet::search {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

const char* scalarFirstNonAscii(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & kHighBits) break;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return p;
    return end;
}

}  // namespace

const char* firstNonAscii(const char* p, std::size_t size) {
    const char* const end = p + size;
#if defined(__SSE2__)
    for (; end - p >= 64; p += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) break;
    }
    for (; end - p >= 16; p += 16) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    return scalarFirstNonAscii(p, end);
}

Utf8Prefix plainUtf8Prefix(const char* p, std::size_t size) {
    const auto* const s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < size) {
        if (s[i] < 0x80) {
            // Runs of ASCII between the letters of Czech text are a word or two: one look at
            // 16 bytes finds the next letter beyond ASCII without a call.
#if defined(__SSE2__)
            if (size - i >= 16) {
                const int mask =
                    _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
                i += mask ? static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)))
                          : 16;
                continue;
            }
#endif
            ++i;
            continue;
        }
        // The layer's strict decoder is the rule, here as for the case folding.
        char32_t ignored;
        if (const int length = platform::utf8::decode(s + i, size - i, ignored); length > 0) {
            i += static_cast<std::size_t>(length);
            continue;
        }
        // Not a character: a cut one when some continuation bytes could complete it. The
        // second byte's narrower ranges (after E0, ED, F0, F4) each hold 80 or BF, and later
        // bytes take any continuation, so trying those two tells.
        bool cut = false;
        if (size - i < 4) {
            for (const unsigned char filler : {0x80, 0xBF}) {
                unsigned char padded[4] = {filler, filler, filler, filler};
                std::memcpy(padded, s + i, size - i);
                cut = cut || platform::utf8::decode(padded, 4, ignored) > 0;
            }
        }
        return {i, cut};
    }
    return {size, false};
}

namespace {

#if defined(TRAWLET_AVX2)

// Where in s[0, end) the last character that may be incomplete there begins: end itself when
// the bytes before it end a character. Characters are four bytes at most.
std::size_t characterStartBefore(const unsigned char* s, std::size_t end) {
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
        const unsigned char byte = s[end - back];
        if (byte < 0x80) return end;
        if (byte >= 0xC0) return end - back;
    }
    return end;
}

// Every byte is classified by the high and low halves of the byte before it and by its own
// high half (three sixteen-entry look-ups), which together tell each kind of fault (a lead
// without its continuations, a continuation without a lead, an overlong form, a surrogate, a
// value above U+10FFFF); the third and fourth bytes of longer characters are checked by the
// lead two and three bytes back.
constexpr char kTooShort = 1 << 0;                     // a lead, then no continuation
constexpr char kTooLong = 1 << 1;                      // ASCII, then a continuation
constexpr char kOverlong3 = 1 << 2;                    // E0, then 80..9F
constexpr char kTooLarge = 1 << 3;                     // F4, then 90..BF; or F5 and above
constexpr char kSurrogate = 1 << 4;                    // ED, then A0..BF
constexpr char kOverlong2 = 1 << 5;                    // C0 or C1
constexpr char kTooLarge1000 = 1 << 6;                 // F5 and above, then 80..8F
constexpr char kOverlong4 = 1 << 6;                    // F0, then 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // a continuation after one
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;
constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr char kCont80 =
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
constexpr char kCont90 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
constexpr char kContA0 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
// By the previous byte's high half.
alignas(16) constexpr char kFirstHigh[16] = {kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTooLong,
                                             kTwoConts,
                                             kTwoConts,
                                             kTwoConts,
                                             kTwoConts,
                                             kTooShort | kOverlong2,
                                             kTooShort,
                                             kTooShort | kOverlong3 | kSurrogate,
                                             kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
// By the previous byte's low half.
alignas(16) constexpr char kFirstLow[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                            kCarry | kOverlong2,
                                            kCarry,
                                            kCarry,
                                            kCarry | kTooLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge,
                                            kLarge | kSurrogate,
                                            kLarge,
                                            kLarge};
// By this byte's high half.
alignas(16) constexpr char kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kCont80,   kCont90,   kContA0,   kContA0,   kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("avx2"))) __m256i table256(const char* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// How long a prefix of s[0, size) is known to be complete, well-formed characters, checked
// 32 bytes at once. Stops before the block where a fault shows, and ends at a character's
// start: the plain check takes it from there, to find the fault's exact place or to judge the
// last, perhaps incomplete, character.
__attribute__((target("avx2"))) std::size_t vectorValidPrefix(const unsigned char* s,
                                                              std::size_t size) {
    const __m256i firstHigh = table256(kFirstHigh);
    const __m256i firstLow = table256(kFirstLow);
    const __m256i secondHigh = table256(kSecondHigh);
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i third = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m256i fourth = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));

    __m256i before = _mm256_setzero_si256();  // the block before: ASCII at the start
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + at));
        // The input moved on by one, two and three bytes, the block before's last filling in.
        const __m256i joined = _mm256_permute2x128_si256(before, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, joined, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, joined, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, joined, 13);
        const __m256i faults = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(
                                 firstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), lowHalf)),
                             _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, lowHalf))),
            _mm256_shuffle_epi8(secondHigh,
                                _mm256_and_si256(_mm256_srli_epi16(input, 4), lowHalf)));
        // Continuations due to a lead two or three bytes back must be there, and only there.
        const __m256i due = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(prev2, third), _mm256_subs_epu8(prev3, fourth)), high);
        if (!_mm256_testz_si256(_mm256_xor_si256(due, faults), _mm256_xor_si256(due, faults)))
            break;
        before = input;
    }
    return characterStartBefore(s, at);
}

__attribute__((target("avx512f,avx512bw"))) __m512i table512(const char* t) {
    // Masked, for a header that otherwise reads an undefined register.
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The same 64 bytes at once: where the processor has AVX-512 it takes half the time, and on
// Czech text this check is nearly all that the encoding option costs.
__attribute__((target("avx512f,avx512bw"))) std::size_t wideValidPrefix(const unsigned char* s,
                                                                        std::size_t size) {
    const __m512i firstHigh = table512(kFirstHigh);
    const __m512i firstLow = table512(kFirstLow);
    const __m512i secondHigh = table512(kSecondHigh);
    const __m512i lowHalf = _mm512_set1_epi8(0x0F);
    const __m512i high = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i third = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m512i fourth = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));
    // The block before's last 16 bytes, then the input's first 48: each 16-byte lane with
    // the lane before it, for the byte moves within lanes.
    const __m512i lanesBefore = _mm512_set_epi64(13, 12, 11, 10, 9, 8, 7, 6);

    __m512i before = _mm512_setzero_si512();
    std::size_t at = 0;
    for (; at + 64 <= size; at += 64) {
        const __m512i input = _mm512_loadu_si512(s + at);
        const __m512i joined = _mm512_permutex2var_epi64(before, lanesBefore, input);
        const __m512i prev1 = _mm512_alignr_epi8(input, joined, 15);
        const __m512i prev2 = _mm512_alignr_epi8(input, joined, 14);
        const __m512i prev3 = _mm512_alignr_epi8(input, joined, 13);
        const __m512i faults = _mm512_and_si512(
            _mm512_and_si512(_mm512_shuffle_epi8(
                                 firstHigh, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), lowHalf)),
                             _mm512_shuffle_epi8(firstLow, _mm512_and_si512(prev1, lowHalf))),
            _mm512_shuffle_epi8(secondHigh,
                                _mm512_and_si512(_mm512_srli_epi16(input, 4), lowHalf)));
        const __m512i due = _mm512_and_si512(
            _mm512_or_si512(_mm512_subs_epu8(prev2, third), _mm512_subs_epu8(prev3, fourth)), high);
        const __m512i wrong = _mm512_xor_si512(due, faults);
        if (_mm512_test_epi8_mask(wrong, wrong)) break;
        before = input;
    }
    return characterStartBefore(s, at);
}

#endif

}  // namespace

Utf8Prefix utf8Prefix(const char* p, std::size_t size) {
    std::size_t known = 0;
#if defined(TRAWLET_AVX2)
    // Czech text has a letter beyond ASCII every few bytes: judging it character by character
    // would cost more than the search itself.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    if (size >= 128 && wideVectorSearch())
        known = wideValidPrefix(s, size);
    else if (size >= 64 && vectorSearch())
        known = vectorValidPrefix(s, size);
#endif
    const Utf8Prefix rest = plainUtf8Prefix(p + known, size - known);
    return {known + rest.valid, rest.cut};
}

}  // namespace trawlet::search
