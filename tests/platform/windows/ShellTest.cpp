// ShellExecuteA on Windows: a file opens with the application its type names, its name
// handed over exactly, in UTF-16, whatever characters it holds; what cannot open starts
// nothing.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "FakeOpener.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::FakeOpener;
using trawlet::testing::TempTree;

class ShellOpen : public ::testing::Test {
protected:
    FakeOpener opener;
    TempTree tree;
};

std::intptr_t open(const std::string& file, const char* verb = nullptr,
                   const char* directory = "") {
    return reinterpret_cast<std::intptr_t>(trawlet::platform::ShellExecuteA(
        nullptr, verb, file.c_str(), "", directory, SW_SHOWNORMAL));
}

TEST_F(ShellOpen, AwkwardNamesArriveAsOneExactArgument) {
    const struct {
        const char* name;
        std::string file;
    } kCases[] = {
        {"spaces", "a b  c"},
        {"the shell's own characters", "100% & ^x; (y) !z"},
        {"Czech and an emoji, in no ANSI code page",
         "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD \U0001F600"},
        {"Cyrillic", "\u0444\u0430\u0439\u043B"},
        {"like an option", "-rf"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file + FakeOpener::kExtension;
        tree.add(file, "x");
        ASSERT_GT(open(tree.path(file)), 32);
        const auto start = opener.nextStart();
        ASSERT_FALSE(start.pid.empty());
        EXPECT_EQ(start.count, "1");
        EXPECT_EQ(start.arguments, tree.path(file) + '\0');
    }
    // "open" is the verb a plain open takes, and a relative name opens from its folder, which
    // the application starts in.
    const std::string note = std::string("note") + FakeOpener::kExtension;
    tree.add("docs/" + note, "x");
    ASSERT_GT(open(note, "open", tree.path("docs").c_str()), 32);
    EXPECT_EQ(opener.nextStart().arguments, note + '\0');
}

TEST_F(ShellOpen, FailuresStartNothing) {
    const std::string file = tree.path(std::string("file") + FakeOpener::kExtension);
    tree.add(std::string("file") + FakeOpener::kExtension, "x");
    EXPECT_LE(open(tree.path(std::string("missing") + FakeOpener::kExtension)), 32);
    EXPECT_LE(open(""), 32);
    EXPECT_EQ(open(file, "print"), SE_ERR_NOASSOC);  // no such verb for the type
    EXPECT_EQ(open(std::string("bad\xFF") + FakeOpener::kExtension), SE_ERR_FNF);  // no UTF-8
    EXPECT_FALSE(opener.started());
}

}  // namespace
