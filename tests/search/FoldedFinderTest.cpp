#include "search/FoldedFinder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/win32.h"
#include "search/BothWays.h"

using trawlet::search::FoldedFinder;
using trawlet::testing::bothWays;

namespace {

std::string folded(std::string s) {
    trawlet::platform::CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Pieces of text where folding has something to do or must leave alone: letters in both
// cases of one, two and three bytes, a four-byte one, U+0130 (its lower case is shorter),
// the Kelvin sign (the same), Cyrillic Р (its lower case has another lead byte), and bytes
// that form no character.
const char* const kPieces[] = {
    "a",
    "A",
    "k",
    "K",
    " ",
    "\n",
    "i",
    "I",
    "\xc5\x98",
    "\xc5\x99",
    "\xc5\xa0",
    "\xc5\xa1",
    "\xc3\x8d",
    "\xc3\xad",
    "\xef\xbc\xa1",
    "\xef\xbd\x81",
    "\xf0\x90\x90\x80",
    "\xf0\x90\x90\xa8",
    "\xc4\xb0",
    "\xe2\x84\xaa",
    "\x98",
    "\x99",
    "\xc5",
    "\xef\xbc",
    "\xe0\x80",
    "\x80\x80\x80",
    "\xd0\xa0",
    "\xd1\x80",
};

std::string randomText(std::mt19937& random, std::size_t pieces) {
    std::string s;
    for (std::size_t i = 0; i < pieces; ++i) s += kPieces[random() % std::size(kPieces)];
    return s;
}

}  // namespace

TEST(FoldedFinder, FindsWhatFoldingTheWholeBlockFinds) {
    // The block folded whole and searched is the reference: every place the finder says
    // holds the text must hold it there, and the first one from any start must be found.
    std::mt19937 random(2026);
    bothWays([&] {
        for (int round = 0; round < 2000; ++round) {
            const std::string hay = randomText(random, random() % 200);
            const std::string foldedHay = folded(hay);
            // Mostly a piece of the folded block itself, so that there is something to find;
            // now and then a text of its own, which may be there or not.
            std::string text;
            if (round % 4 && !foldedHay.empty()) {
                const std::size_t at = random() % foldedHay.size();
                text = foldedHay.substr(at, 1 + random() % 8);
            } else {
                text = folded(randomText(random, 1 + random() % 3));
            }
            FoldedFinder finder(text);
            if (!finder.keyed()) continue;
            const std::size_t from = hay.empty() ? 0 : random() % (hay.size() + 1);
            const std::size_t to = from + random() % (hay.size() - from + 1);
            const char* block = hay.data();
            SCOPED_TRACE("round " + std::to_string(round) + " from " + std::to_string(from) +
                         " to " + std::to_string(to));
            for (std::size_t at = 0; at + text.size() <= hay.size(); ++at)
                ASSERT_EQ(finder.matchesAt(block, block + at, block + hay.size()),
                          foldedHay.compare(at, text.size(), text) == 0)
                    << "at " << at;
            std::size_t expected = to >= text.size() && to - text.size() >= from
                                       ? foldedHay.substr(0, to).find(text, from)
                                       : std::string::npos;
            bool gaveUp = false;
            const char* hit =
                finder.find(block, block + from, block + to, block + hay.size(), gaveUp);
            if (gaveUp) continue;  // the scanner folds the block then: its own tests
            ASSERT_EQ(hit ? static_cast<std::size_t>(hit - block) : std::string::npos, expected);
        }
    });
}

TEST(FoldedFinder, ALongBlockGivesEveryHitAndGivesUpOnlyOnNearMisses) {
    // Hits at every distance from the vector rounds' edges, in a block long enough for
    // them; then a block where the two keyed bytes agree everywhere and the text nowhere.
    const std::string text = "p\xc5\x99\xc3\xadli\xc5\xa1";  // příliš
    std::string hay;
    std::vector<std::size_t> hits;
    for (int i = 0; i < 300; ++i) {
        hay += std::string(static_cast<std::size_t>(i % 67), 'x') + " ";
        hits.push_back(hay.size());
        hay += i % 2 ? "P\xc5\x98\xc3\x8dLI\xc5\xa0" : "p\xc5\x99\xc3\xadLi\xc5\xa0";
        hay += " \xc5\x99\xc3\xadli\xc5\xa1 p\xc5\x98";  // parts of it
    }
    bothWays([&] {
        FoldedFinder finder(text);
        std::vector<std::size_t> found;
        bool gaveUp = false;
        for (const char* at = hay.data();;) {
            const char* hit = finder.find(hay.data(), at, hay.data() + hay.size(),
                                          hay.data() + hay.size(), gaveUp);
            ASSERT_FALSE(gaveUp);
            if (!hit) break;
            found.push_back(static_cast<std::size_t>(hit - hay.data()));
            at = hit + 1;
        }
        EXPECT_EQ(found, hits);

        // pŘabcdŠ: ř's second byte and š's second where příliš has them, the rest not.
        std::string misses;
        for (int i = 0; i < 2000; ++i)
            misses +=
                "p\xc5\x98"
                "abcd\xc5\xa0 ";
        const char* hit = finder.find(misses.data(), misses.data(), misses.data() + misses.size(),
                                      misses.data() + misses.size(), gaveUp);
        EXPECT_EQ(hit, nullptr);
        EXPECT_TRUE(gaveUp);
    });
}
