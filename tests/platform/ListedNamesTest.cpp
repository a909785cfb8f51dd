// The compact entries of a listing come out in listing order however many there are: the
// names that fit in one sorted run and those merged from several, against a plain sort by
// the order's own rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "platform/ListedNames.h"
#include "platform/NamePattern.h"

namespace {

using trawlet::platform::ListedNames;
using trawlet::platform::NamePattern;

// Names that share long prefixes, differ only in letter case, end where others go on, and
// hold bytes on both sides of the letters; and the two dots.
std::vector<std::string> namesFor(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    const char* const kStems[] = {"", "file", "FILE", "IMG_2023010", "img_2023010", "a", "_x"};
    const std::string kBytes = "aAbBzZ09_.~-#\x7F\xC3\xA9";
    std::vector<std::string> names = {".", ".."};
    while (names.size() < count) {
        std::string name = kStems[random() % std::size(kStems)];
        for (unsigned n = random() % 20; n > 0; --n) name += kBytes[random() % kBytes.size()];
        if (name.empty() || name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> sortedByTheRule(std::vector<std::string> names) {
    const auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return rank(a) == 2 && NamePattern::listedBefore(a, b);
    });
    return names;
}

TEST(ListedNames, SortsIntoListingOrderInOneRunAndAcrossMergedRuns) {
    for (const std::size_t count : {std::size_t{300}, std::size_t{150000}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names = namesFor(count, static_cast<unsigned>(count));
        // Duplicates would make the expected order ambiguous; a folder has none.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::shuffle(names.begin(), names.end(), std::mt19937(7));

        ListedNames listed(3);
        for (const std::string& name : names) {
            char* header = listed.add(name);
            ASSERT_NE(header, nullptr);
            header[0] = 'h';  // a header is the caller's, and stays as written
        }
        ASSERT_TRUE(listed.sort(nullptr));
        const std::vector<std::string> expected = sortedByTheRule(names);
        ASSERT_EQ(listed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(listed.name(listed.at(i)), expected[i]) << "at " << i;
            ASSERT_EQ(listed.header(listed.at(i))[0], 'h');
        }
    }
}

TEST(ListedNames, AGivenUpSortStops) {
    ListedNames listed(1);
    for (const std::string& name : namesFor(100000, 3)) listed.add(name);
    std::atomic<bool> givenUp{true};
    EXPECT_FALSE(listed.sort(&givenUp));
}

}  // namespace
