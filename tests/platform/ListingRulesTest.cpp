// The listing rules that hold on every system: which names a pattern takes, and where a
// relative path lists. Each system's own rules: posix/ListingTest.cpp, windows/.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/ListingText.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::names;
using trawlet::testing::TempTree;

// names() gives the matches in listing order, so the cases check the order too: . and .. first,
// then without regard to case, abc.txt.bak before ABD.TXT, and xy.c before the name whose second
// character starts with byte 0xC3.
TEST(Listing, PatternsMatchAsOnWindows) {
    TempTree tree;
    for (const char* name :
         {"abc", "abc.txt", "abc.txt.bak", "ABD.TXT", "notes", ".hidden", "x\xC3\xA9.c", "xy.c"})
        tree.add(name, "");
    const struct {
        const char* name;
        const char* pattern;
        // "error 2" is what names() returns when FindFirstFileA finds nothing and GetLastError
        // gives 2. A name asked for in another case comes back as it is spelled on disk.
        const char* expected;
    } kCases[] = {
        {"star takes all", "*",
         ". .. .hidden abc abc.txt abc.txt.bak ABD.TXT notes xy.c x\xC3\xA9.c"},
        {"star dot star also takes names without a dot", "*.*",
         ". .. .hidden abc abc.txt abc.txt.bak ABD.TXT notes xy.c x\xC3\xA9.c"},
        {"extension, any case", "*.TXT", "abc.txt ABD.TXT"},
        {"name dot star takes the bare name", "abc.*", "abc abc.txt abc.txt.bak"},
        {"star dot: names without a dot", "*.", "abc notes"},
        {"question mark is one whole character", "x?.c", "xy.c x\xC3\xA9.c"},
        {"question mark never takes none", "abc?", "error 2"},
        {"star in the middle", "a*t", "abc.txt ABD.TXT"},
        {"exact name", "notes", "notes"},
        {"name in another case", "NoTeS", "notes"},
        {"nothing matches", "*.zip", "error 2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(tree.path(c.pattern)), c.expected);
    }
}

TEST(Listing, RelativePathListsTheCurrentFolder) {
    TempTree tree;
    tree.add("sub/one.txt", "");
    // The current folder belongs to the whole process, so it is put back at the end. The checks
    // between are EXPECTs, which let the test go on to that line when they fail.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(trawlet::testing::fsPath(tree.root()));
    EXPECT_EQ(names("sub/*.txt"), "one.txt");
    // Without a wildcard the folder itself is the one entry, not what it holds.
    EXPECT_EQ(names("sub"), "sub");
    std::filesystem::current_path(saved);
}

}  // namespace
