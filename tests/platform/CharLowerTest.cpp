/*
 * Tests that CharLowerBuffA lower-cases UTF-8 text in place. Apart from the call with a null
 * buffer, the tests go through one helper, which converts a copy and checks the returned count. A
 * table fixes which characters change and which bytes stay, a second test covers a length shorter
 * than the text, and the last compares one call on a long text with a call for each character of
 * it.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

// The length counts bytes, not characters, and npos stands for the whole text. The text is taken
// by value, so the call changes this copy only.
std::string lowered(std::string text, std::size_t length = std::string::npos) {
    if (length == std::string::npos) length = text.size();
    EXPECT_EQ(trawlet::platform::CharLowerBuffA(text.data(), static_cast<DWORD>(length)), length);
    return text;
}

TEST(CharLower, FoldsLettersAndKeepsEverythingElse) {
    // clang-format off
    const struct {
        const char* name;
        std::string text;
        // As long in bytes as text, since the call works in place: U+212A takes three bytes and
        // its lower form k only one, so it stays as it is.
        std::string expected;
    } kCases[] = {
        {"ASCII, with the bytes around the letters", "Hello, WORLD! 09 @[`{ AZaz",
         "hello, world! 09 @[`{ azaz"},
        {"Czech", "\u0158\u0160\u010C\u017D\u00DD\u00C1\u00CD\u00C9\u016E\u00DA\u010E\u0164\u0147\u011A",
         "\u0159\u0161\u010D\u017E\u00FD\u00E1\u00ED\u00E9\u016F\u00FA\u010F\u0165\u0148\u011B"},
        {"Greek and Cyrillic", "\u0391\u03A9 \u0414\u042F\u0416", "\u03B1\u03C9 \u0434\u044F\u0436"},
        {"three and four bytes", "\uFF21\u216B\U00010400", "\uFF41\u217B\U00010428"},
        {"lower forms of another length stay", "\u0130\u1E9E\u212A", "\u0130\u1E9E\u212A"},
        {"already lower and uncased", "\u00E1\u4E2D\u20AC", "\u00E1\u4E2D\u20AC"},
        {"zero bytes are kept", std::string("A\0B\0", 4), std::string("a\0b\0", 4)},
        {"stray and truncated bytes", "\xC3(\xC3" "A\xE1\xBA" "Z\x80\xFF", "\xC3(\xC3" "a\xE1\xBA" "z\x80\xFF"},
        {"overlong, surrogate, beyond U+10FFFF", "\xC1\x81\xED\xA0\x80\xF4\x90\x80\x80",
         "\xC1\x81\xED\xA0\x80\xF4\x90\x80\x80"},
    };
    // clang-format on
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lowered(c.text), c.expected);
    }
}

TEST(CharLower, OnlyTheGivenLength) {
    EXPECT_EQ(lowered("ABCD", 2), "abCD");
    // The length cuts an "Á" in two: its first byte alone is no character.
    EXPECT_EQ(lowered("X\u00C1", 2), "x\u00C1");
    // With no buffer nothing is converted: the result is 0, not the 5 passed in.
    EXPECT_EQ(trawlet::platform::CharLowerBuffA(nullptr, 5), 0u);
}

TEST(CharLower, WholeBufferEqualsCharacterByCharacter) {
    // The word-at-a-time path against the one-character path, at every alignment.
    const std::string sample =
        "The QUICK \u0158eck\u00DD Fox \u0414\u042F jumps \xC3 OVER "
        "\u1E9E 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\u0130z";
    for (std::size_t shift = 0; shift < 16; ++shift) {
        SCOPED_TRACE(shift);
        const std::string text = std::string(shift, 'Q') + sample;
        std::string expected;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(text[i]);
            // The sample has no four-byte characters, so leads of two and three bytes are enough
            // here.
            if (lead >= 0xC2 && lead <= 0xDF)
                length = 2;
            else if (lead >= 0xE0 && lead <= 0xEF)
                length = 3;
            // The 0xC3 before a space in the sample is a lead without a continuation byte, so it
            // goes alone as one byte. The bounds test comes first, so text[i + 1] is read only
            // inside the text.
            if (i + length > text.size() ||
                (length > 1 && (static_cast<unsigned char>(text[i + 1]) & 0xC0) != 0x80))
                length = 1;
            expected += lowered(text.substr(i, length));
            i += length;
        }
        EXPECT_EQ(lowered(text), expected);
    }
}

}  // namespace
