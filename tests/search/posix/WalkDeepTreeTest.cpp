// The one-thread walk over a tree deeper than a path may be long, where the layer takes the
// entries of a folder listed twice in a row from its first listing and opens the folder
// itself only when asked for its descriptor: then that descriptor comes from the folders
// above, which the walk must still have open. Folders a test makes are too new to be taken
// that way, so the rules are loosened for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "FolderChain.h"
#include "platform/posix/ListingHooks.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::platform::posix::ListingReuse;
using trawlet::platform::posix::setListingReuse;
using trawlet::search::RunOptions;
using trawlet::testing::FakeHost;
using trawlet::testing::FolderChain;
using trawlet::testing::TempTree;

namespace {

// Checks each row against the file of the next level, instead of keeping them all (their
// paths alone would be megabytes).
class ChainHost : public FakeHost {
public:
    bool append(const trawlet::search::Hit& hit) override {
        if (firstWrong == 0 && (hit.file != folder + FolderChain::kFile || hit.line.value() != 1 ||
                                hit.position.value() != 1))
            firstWrong = count + 1;
        ++count;
        folder.append(FolderChain::kFolder).append("/");
        return true;
    }
    std::string folder;  // of the file the next row must name
    int count = 0;
    int firstWrong = 0;  // the first row that is not the file of its level, 1-based
};

struct LooseReuse {
    LooseReuse() { setListingReuse({.settled = std::chrono::nanoseconds(0)}); }
    ~LooseReuse() { setListingReuse({}); }
};

}  // namespace

TEST(WalkDeepTree, EveryLevelOfAChainLongerThanAPathOnOneThread) {
    // 2 bytes a level: the deepest paths are well beyond the system's 4096.
    constexpr int kLevels = 2500;
    TempTree tree;
    tree.addFolder("top");
    const FolderChain chain(tree.path("top"), kLevels, "dog\n");
    const LooseReuse reuse;
    const struct {
        const char* name;
        trawlet::testing::SearchWay options;
    } kModes[] = {
        {"a turn at every point", trawlet::testing::kEveryTurn},
        {"time-sliced", RunOptions{.threads = 1}},
    };
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        ChainHost host;
        host.text = "dog";
        host.subfoldersOn = true;
        host.folder = tree.path("top") + "/";
        trawlet::testing::runSearch(host, tree.path("top"), "*.txt", mode.options);
        EXPECT_EQ(host.count, kLevels);
        EXPECT_EQ(host.firstWrong, 0);
        EXPECT_EQ(host.statuses.back(), "Hledání dokončeno");
    }
}
