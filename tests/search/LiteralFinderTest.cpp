/*
 * Checks the literal search against std::string::find, first on random blocks and then on a table
 * of fixed cases. Both results are brought to one form, an offset from the block's start with -1
 * for no hit, so a pointer and an index can be compared. Each test builds a finder from the
 * needle, runs it over the block by pointer and length, and does so inside bothWays.
 */
#include "search/LiteralFinder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/BothWays.h"

using trawlet::search::LiteralFinder;
using trawlet::testing::bothWays;

namespace {

std::ptrdiff_t offsetOf(const char* hit, const std::string& hay) {
    return hit ? hit - hay.data() : -1;
}

std::ptrdiff_t expectedOffset(const std::string& hay, const std::string& needle) {
    // std::string::find would give 0 for an empty needle, but the finder is expected to report no
    // hit.
    if (needle.empty()) return -1;
    const auto at = hay.find(needle);
    return at == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(at);
}

}  // namespace

TEST(LiteralFinder, FirstOccurrenceLikeStringFind) {
    // The fixed seed makes a failing round repeatable. The generator lives outside the callback,
    // so its state carries on if the callback runs again.
    std::mt19937 random(7);
    bothWays([&] {
        for (int round = 0; round < 3000; ++round) {
            // Few distinct bytes, so that partial matches and hits are everywhere, at every
            // distance from the block's edges; needles longer than a vector round too.
            const int alphabet = 2 + round % 4;
            const auto letter = [&] { return static_cast<char>('a' + random() % alphabet); };
            std::string hay(random() % 300, ' ');
            for (char& c : hay) c = letter();
            std::string needle(1 + random() % (round % 5 == 0 ? 80 : 6), ' ');
            for (char& c : needle) c = letter();
            if (round % 3 == 0 && !hay.empty()) {
                const std::size_t at = random() % hay.size();
                // The replaced count is clipped at the block's end, so the needle always goes in
                // whole and the block may grow: 10 bytes with 5 put at 8 become 13.
                hay.replace(at, needle.size(), needle);
            }
            SCOPED_TRACE("hay '" + hay + "' needle '" + needle + "'");
            const LiteralFinder finder(needle);
            ASSERT_EQ(offsetOf(finder.find(hay.data(), hay.size()), hay),
                      expectedOffset(hay, needle));
        }
    });
}

TEST(LiteralFinder, EdgeCases) {
    const std::string longHay = std::string(1000, 'x') + "needle" + std::string(100, 'x');
    // Every place is a near miss: the vector search must give way and still be right.
    std::string nearMisses;
    // Runs of nine 'a' never hold the needle of ten; with ten more appended, the first hit is at
    // 20000.
    for (int i = 0; i < 2000; ++i) nearMisses += "aaaaaaaaab";
    const std::string manyA(300, 'a');
    std::string czech;  // ř, í and š everywhere, never in the order of the text
    for (int i = 0; i < 40; ++i)
        czech += "\xc5\x99\xc3\xad p\xc5\x99i li\xc5\xa1 \xc5\xa1\xc3\xadp ";
    // Expected offsets are computed, so a new row needs none. Strings holding zero bytes need an
    // explicit length, or they would end at the first zero.
    const struct {
        const char* name;
        std::string hay;
        std::string needle;
    } kCases[] = {
        {"empty needle", "abc", ""},
        {"needle longer than the hay", "abc", "abcd"},
        {"needle is the hay", "abc", "abc"},
        {"hit at the very end", std::string(200, 'x') + "xy", "xy"},
        {"hit after a long run", longHay, "needle"},
        {"no hit in a long hay", longHay, "needles"},
        {"one byte", longHay, "n"},
        {"near misses", nearMisses, "aaaaaaaaaa"},
        {"near misses, then the hit", nearMisses + "aaaaaaaaaa", "aaaaaaaaaa"},
        {"repeated byte", manyA, std::string(70, 'a')},
        {"bytes above 127", std::string(100, '\xC3') + "\xC3\xA9", "\xC3\xA9"},
        {"zero bytes", std::string(100, '\0') + std::string("\0z", 2), std::string("\0z", 2)},
        {"Czech text, keyed on bytes of two letters", czech + "p\xc5\x99\xc3\xadli\xc5\xa1" + czech,
         "p\xc5\x99\xc3\xadli\xc5\xa1"},
    };
    bothWays([&] {
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            const LiteralFinder finder(c.needle);
            EXPECT_EQ(offsetOf(finder.find(c.hay.data(), c.hay.size()), c.hay),
                      expectedOffset(c.hay, c.needle));
        }
    });
}
