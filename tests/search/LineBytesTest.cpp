/*
 * Counts of line feeds and the first and last hits of two byte searches are compared, on random
 * buffers and inside bothWays, with answers from a plain loop and from std::string.
 */
#include "search/LineBytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/BothWays.h"

using trawlet::search::countLineFeeds;
using trawlet::search::findCarriageReturnOrCtrlZ;
using trawlet::search::findLastLineFeed;
using trawlet::testing::bothWays;

namespace {

std::ptrdiff_t offsetOf(const char* hit, const std::string& hay) {
    return hit ? hit - hay.data() : -1;
}

}  // namespace

TEST(LineBytes, LineFeedsAndSpecialBytes) {
    std::mt19937 random(11);
    bothWays([&] {
        for (int round = 0; round < 500; ++round) {
            // One round in ten may reach 19999 bytes, the others 199; a length of 0 can come too,
            // and then both searches must give null.
            std::string bytes(random() % (round % 10 == 0 ? 20000 : 200), 'x');
            for (char& c : bytes) {
                const unsigned r = random() % 64;
                // CR needs an odd round and Ctrl-Z a round not divisible by 3: round 0 has
                // neither, 1 both, 2 only Ctrl-Z, 3 only CR.
                c = r == 0 ? '\n' : r == 1 && round % 2 ? '\r' : r == 2 && round % 3 ? 0x1A : 'x';
            }
            std::int64_t lineFeeds = 0;
            for (char c : bytes) lineFeeds += c == '\n';
            ASSERT_EQ(countLineFeeds(bytes.data(), bytes.size()), lineFeeds);
            const std::size_t special = bytes.find_first_of("\r\x1A");
            ASSERT_EQ(offsetOf(findCarriageReturnOrCtrlZ(bytes.data(), bytes.size()), bytes),
                      special == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(special));
            const std::size_t last = bytes.rfind('\n');
            ASSERT_EQ(offsetOf(findLastLineFeed(bytes.data(), bytes.size()), bytes),
                      last == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(last));
        }
    });
}
