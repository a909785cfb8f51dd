// trawlet-cli on one thread over a tree far deeper than a path may be long: every row, in
// small memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "FolderChain.h"
#include "search/CliRun.h"
#include "support/TempTree.h"

using trawlet::testing::FolderChain;
using trawlet::testing::ProgramOutput;
using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

TEST(CliDeepTree, AChainOf12000FoldersGivesEveryRowOnOneThreadInSmallMemory) {
    constexpr int kLevels = 12000;
    TempTree tree;
    tree.addFolder("top");
    const FolderChain chain(tree.path("top"), kLevels, "dog\n");
    // Written to a file: the rows alone, each naming its whole path, are some 140 MB.
    tree.add("rows.txt", "");
    Start start;
    start.output = {ProgramOutput::Kind::File, tree.path("rows.txt"), false};
    // AddressSanitizer keeps freed blocks out of use for a while, and then hands each only to
    // a request of about its size: the walk's paths, a little longer at each level, would
    // leave it holding a gigabyte that the walk itself no longer holds. Without that
    // quarantine the bound holds there too; other builds do not read the variable.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    start.environment.emplace_back(
        "ASAN_OPTIONS", (sanitizer ? std::string(sanitizer) + ":" : "") + "quarantine_size_mb=0");
    // A mask without wildcards looks its one name up in each folder: that file too opens
    // within its folder, never by a path longer than the system takes. The readers' run is
    // held to its rows only, its threads' stacks being no part of the walk's memory.
    const struct {
        const char* threads;
        const char* mask;
        bool bounded;
    } kRuns[] = {{"1", "*.txt", true}, {"1", "f.txt", true}, {"4", "f.txt", false}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(std::string("-j ") + run.threads + " " + run.mask);
        const Result r = cli({"-j", run.threads, "-r", tree.path("top"), run.mask, "dog"}, start);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // A bound, not a timing: a walk that kept some kilobytes a level on the way down (its
        // frames on the stack, a path or a listing of its own for each) would be far above
        // it.
        constexpr long kBoundKiB = 128 * 1024;
        if (run.bounded) {
            EXPECT_LT(r.peakKiB, kBoundKiB);
        }

        std::ifstream rows(tree.path("rows.txt"), std::ios::binary);
        std::string row;
        std::string folder = tree.path("top") + "/";
        int count = 0;
        for (; std::getline(rows, row); ++count, folder.append(FolderChain::kFolder).append("/")) {
            // Compared piece by piece, not against a copy made for each row: a forked child
            // counts the pages it shares with this process in its peak, so the next run's
            // bound would be measured against what this loop had allocated and let go.
            const std::string number = std::to_string(count + 1) + "\t";
            const std::string_view tail = "\t1\t1";
            const std::string_view file = FolderChain::kFile;
            const std::string_view line = row;
            const bool same =
                line.size() == number.size() + folder.size() + file.size() + tail.size() &&
                line.starts_with(number) && line.substr(number.size(), folder.size()) == folder &&
                line.substr(number.size() + folder.size(), file.size()) == file &&
                line.ends_with(tail);
            if (!same) {
                ADD_FAILURE() << "row " << count + 1 << " is not level " << count << "'s file";
                break;
            }
        }
        EXPECT_EQ(count, kLevels);
    }
}
