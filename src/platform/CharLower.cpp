// CharLowerBuffA for the UTF-8 code page: every well-formed character whose simple
// lower-case form has the same encoded length is replaced by it; all other bytes stay.
// The same on every system: the file system's and the locale's own rules play no part.
// It runs over whole read blocks in case-insensitive searches, so runs of ASCII are
// folded eight bytes at a time and the two-byte characters (Latin, Greek, Cyrillic)
// through a table built at compile time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/LowerCaseRuns.h"
#include "platform/Utf8.h"
#include "platform/win32.h"

namespace {

namespace utf8 = trawlet::platform::utf8;

constexpr std::array<unsigned char, 256> makeAsciiLower() {
    std::array<unsigned char, 256> table{};
    for (unsigned i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    return table;
}
constexpr std::array<unsigned char, 256> kAsciiLower = makeAsciiLower();

// The simple lower-case form of c from our own table, the same on every system and in
// every locale.
constexpr char32_t lowerOf(char32_t c) {
    const auto* const begin = std::begin(trawlet::platform::kLowerCaseRuns);
    const auto* const end = std::end(trawlet::platform::kLowerCaseRuns);
    // The last run that starts at or before c.
    const auto* run = std::upper_bound(
        begin, end, c, [](char32_t value, const auto& r) { return value < r.first; });
    if (run == begin) return c;
    --run;
    const char32_t offset = c - run->first;
    if (offset % run->stride != 0 || offset / run->stride >= run->count) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

// Lower forms of U+0080..U+07FF that are two bytes long too; the others map to themselves.
constexpr std::array<char16_t, 0x800> makeTwoByteLower() {
    std::array<char16_t, 0x800> table{};
    for (char32_t c = 0; c < 0x800; ++c) {
        const char32_t lower = lowerOf(c);
        table[c] = static_cast<char16_t>(c >= 0x80 && lower >= 0x80 && lower < 0x800 ? lower : c);
    }
    return table;
}
constexpr std::array<char16_t, 0x800> kTwoByteLower = makeTwoByteLower();

// Adds 0x20 to every byte 'A'..'Z' of a word of eight ASCII bytes. No byte is above
// 0x7F, so the additions cannot carry into the next byte.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

inline std::uint64_t lowerAsciiWord(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t aboveZ = w + kOnes * (0x7F - 'Z');
    const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
    const std::uint64_t upper = atLeastA & ~aboveZ & (kOnes * 0x80);
    return w | (upper >> 2);
}

// Folds the character at p in place; returns its length in bytes (1 for a stray byte).
std::size_t lowerCharacter(unsigned char* p, std::size_t available) {
    char32_t c;
    const int length = utf8::decode(p, available, c);
    if (length == 0) return 1;
    const char32_t lower = length == 2 ? kTwoByteLower[c] : lowerOf(c);
    if (lower != c && utf8::encodedLength(lower) == length) utf8::encode(lower, length, p);
    return static_cast<std::size_t>(length);
}

}  // namespace

DWORD trawlet::platform::CharLowerBuffA(LPSTR lpsz, DWORD cchLength) {
    if (!lpsz) return 0;
    auto* p = reinterpret_cast<unsigned char*>(lpsz);
    unsigned char* const end = p + cchLength;
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & kHighBits) break;
            w = lowerAsciiWord(w);
            std::memcpy(p, &w, 8);
            p += 8;
        }
        if (p == end) break;
        if (*p < 0x80) {
            *p = kAsciiLower[*p];
            ++p;
        } else if (*p >= 0xC2 && *p <= 0xDF && end - p >= 2 && utf8::isContinuation(p[1])) {
            // The common case of text beyond ASCII, without the general decoder.
            const char32_t c = (char32_t(*p & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            const char32_t lower = kTwoByteLower[c];
            if (lower != c) utf8::encode(lower, 2, p);
            p += 2;
        } else {
            p += lowerCharacter(p, static_cast<std::size_t>(end - p));
        }
    }
    return cchLength;
}
