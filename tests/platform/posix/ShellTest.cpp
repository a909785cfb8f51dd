/*
 * Drives ShellExecuteA and GetModuleFileNameA against the real file system. Each ShellOpen test
 * puts files in its own temporary tree, calls the layer through open(), then reads from the fake
 * opener what was started and with which arguments, or checks that nothing was. The last test
 * needs neither fixture and looks only at the path of the running program.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FakeOpener.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::TempTree;

// The desktop's opener is a fake first on PATH that records how it was started.
class ShellOpen : public ::testing::Test {
protected:
    trawlet::testing::FakeOpener opener;
    TempTree tree;
};

// Returns the call's result as a number: above 32 means started, and a value such as SE_ERR_FNF
// tells why not.
std::intptr_t open(const std::string& file, const char* directory = "") {
    return reinterpret_cast<std::intptr_t>(trawlet::platform::ShellExecuteA(
        nullptr, nullptr, file.c_str(), "", directory, SW_SHOWNORMAL));
}

TEST_F(ShellOpen, AwkwardNamesArriveAsOneExactArgument) {
    const struct {
        const char* name;
        std::string file;
    } kCases[] = {
        {"spaces and quotes", "a b 'c' \"d\".txt"},
        {"command substitution", "$(touch pwned) `touch pwned`;x"},
        {"not UTF-8", "bad\xFF\xFE.txt"},
        {"line break", "two\nlines"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        tree.add(c.file, "x");
        ASSERT_GT(open(tree.path(c.file)), 32);
        const auto start = opener.nextStart();
        // With an empty pid the path polled below would be /proc/ itself, which never goes away.
        ASSERT_FALSE(start.pid.empty());
        EXPECT_EQ(start.session, start.pid);  // a session of its own
        EXPECT_EQ(start.output, "/dev/null");
        EXPECT_EQ(start.count, "1");
        EXPECT_EQ(start.arguments, tree.path(c.file) + '\0');
        // Reaped: no zombie stays behind.
        const std::string proc = "/proc/" + start.pid;
        // Waits up to 5 seconds (500 times 10 ms), since an ended process keeps its /proc entry
        // until it is waited for.
        for (int i = 0; i < 500 && ::access(proc.c_str(), F_OK) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(::access(proc.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(tree.path("pwned").c_str(), F_OK), 0);
}

TEST_F(ShellOpen, NameLikeAnOptionIsHandedOverAsAPath) {
    tree.add("docs/-rf", "x");
    ASSERT_GT(open("-rf", tree.path("docs").c_str()), 32);
    const auto start = opener.nextStart();
    EXPECT_EQ(start.count, "1");
    // The leading ./ keeps an option parser from reading the name as a flag. The NUL is built by
    // count because a "\0" literal would append nothing.
    EXPECT_EQ(start.arguments, "./-rf" + std::string(1, '\0'));
}

TEST_F(ShellOpen, FailuresStartNothing) {
    tree.add("file", "x");
    EXPECT_EQ(open(tree.path("missing")), SE_ERR_FNF);
    EXPECT_EQ(open(""), SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(trawlet::platform::ShellExecuteA(
                  nullptr, "print", tree.path("file").c_str(), "", "", SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
    ::setenv("PATH", tree.path("nothing").c_str(), 1);
    EXPECT_EQ(open(tree.path("file")), SE_ERR_FNF);  // no xdg-open anywhere
    // Covers all four refused calls above; the first three ran while the fake was still on PATH.
    EXPECT_FALSE(opener.started());
}

TEST(ModuleFileName, NamesTheExecutableAndTruncatesAsWindows) {
    char full[4096];
    const DWORD length = trawlet::platform::GetModuleFileNameA(nullptr, full, sizeof full);
    ASSERT_GT(length, 0u);
    // Equal only if the length leaves out the terminating NUL.
    EXPECT_EQ(std::string(full, length), std::string(full));
    struct stat st;
    EXPECT_EQ(::stat(full, &st), 0);
    char small[5];
    // Five bytes hold four characters and the NUL, yet the result is 5, the buffer's size.
    EXPECT_EQ(trawlet::platform::GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(full, 4));
}

}  // namespace
