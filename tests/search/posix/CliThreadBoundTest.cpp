// trawlet-cli where the system has no thread to spare for its readers: a user's bound on
// processes (RLIMIT_NPROC), which binds only a user without the privilege to pass it, so the
// test runs unprivileged (see tests/support/Unprivileged.cmake).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "search/CliRun.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

namespace {

// The tool under a bound of `processes` on this user's processes and threads, set by the
// system's own prlimit.
Result cliWithProcessBound(int processes, std::vector<std::string> args) {
    args.insert(args.begin(), {"--nproc=" + std::to_string(processes), "--"});
    const char* copy = std::getenv("TRAWLET_CLI");
    const std::string tool = copy ? std::string(copy)
                                  : trawlet::testing::programFolder() +
                                        trawlet::platform::kPathSeparator + TRAWLET_CLI_NAME;
    args.insert(args.begin() + 2, tool);
    trawlet::testing::ProgramStart how;
    how.environment.emplace_back("POSIXLY_CORRECT", std::nullopt);
    // LeakSanitizer checks at the end from a thread of its own, which the bound refuses;
    // other builds do not read the variable.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    how.environment.emplace_back(
        "ASAN_OPTIONS", (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0");
    return trawlet::testing::runProgram("/usr/bin/prlimit", args, how);
}

}  // namespace

TEST(CliThreadBound, NoThreadToSpareGivesTheRowsOfOneThread) {
    if (::geteuid() == 0) GTEST_SKIP() << "skipped: needs root (to run as an unprivileged user)";
    if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
    TempTree tree;
    for (int i = 0; i < 200; ++i)
        tree.add("d" + std::to_string(i % 9) + "/" + std::to_string(i) + ".txt", "dog\nhotdog\n");
    const Result one = cli({"-r", "-j", "1", tree.root(), "*", "dog"});
    ASSERT_EQ(one.status, 0) << one.err;
    // One: not a thread more than the tool itself. The others leave it a few, perhaps, as
    // this user may have other processes running.
    for (const int bound : {1, 2, 4, 8}) {
        SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(bound));
        const Result bounded =
            cliWithProcessBound(bound, {"-r", "-j", "15", tree.root(), "*", "dog"});
        EXPECT_EQ(bounded.err, "");
        EXPECT_EQ(bounded.status, 0);
        EXPECT_EQ(bounded.out, one.out);
    }
}
