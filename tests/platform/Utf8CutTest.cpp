/*
 * Checks where utf8Cut puts a cut in UTF-8 bytes. A cut inside a character moves back to that
 * character's first byte, and one between characters stays. Bytes that form no character leave the
 * cut where it is.
 */
#include "platform/Utf8Cut.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8Cut, ACutNeverSplitsACharacter) {
    // clang-format off
    const struct {
        const char* name;
        std::string bytes;
        std::size_t cut;
        // In "a" followed by the three bytes of U+20AC, a cut at 3 becomes 1. A lead at the very
        // end counts as an unfinished character (3 becomes 2), but one followed by "b" does not (2
        // stays 2).
        std::size_t expected;
    } kCases[] = {
        {"ASCII", "abcdef", 3, 3},
        {"before a two-byte character", "ab\xC3\xA9", 2, 2},
        {"inside a two-byte character", "ab\xC3\xA9", 3, 2},
        {"after a two-byte character", "ab\xC3\xA9x", 4, 4},
        {"inside a three-byte character, after its lead", "a\xE2\x82\xAC", 2, 1},
        {"inside a three-byte character, before its last", "a\xE2\x82\xAC", 3, 1},
        {"inside a four-byte character", "a\xF0\x9F\x90\xB6", 4, 1},
        {"at the end, a lead waiting for its continuation", "ab\xC3", 3, 2},
        {"at the end, two of three bytes", "a\xE2\x82", 3, 1},
        {"at the end, a whole character", "a\xE2\x82\xAC", 4, 4},
        {"a lead followed by no continuation", "a\xC3" "b", 2, 2},
        {"a byte that leads nothing", "a\xC0\x80", 2, 2},
        {"a byte above F4", "a\xF5\x80\x80", 2, 2},
        {"stray continuation bytes", "x\x80\x80\x80\x80", 3, 3},
        {"continuation bytes from the start", "\x80\x80", 1, 1},
        {"a cut at the start", "\xC3\xA9", 0, 0},
    };
    // clang-format on
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trawlet::platform::utf8Cut(c.bytes, c.cut), c.expected);
    }
}
