// trawlet-cli on Windows with names that the system rewrites when a path is given without
// `\\?\`: trailing dots and spaces are dropped, and the names of its devices (aux, con, nul,
// com1 with any extension) open the device. Such files come from other systems (a Linux
// source tree holds aux.c) and are listed like any other, so each must open as itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "search/CliRun.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

namespace {

// A file made under its own name through `\\?\`, where no name is rewritten; removed the same
// way, which the tree's own removal could not do.
class VerbatimFile {
public:
    VerbatimFile(const std::string& folder, const std::string& name, const std::string& bytes) {
        trawlet::platform::windows::widen("\\\\?\\" + folder + "\\" + name, m_path);
        const HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD wrote = 0;
        m_made =
            file != INVALID_HANDLE_VALUE &&
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
            wrote == bytes.size();
        if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    }
    ~VerbatimFile() { ::DeleteFileW(m_path.c_str()); }
    VerbatimFile(const VerbatimFile&) = delete;
    VerbatimFile& operator=(const VerbatimFile&) = delete;
    bool made() const { return m_made; }

private:
    std::wstring m_path;
    bool m_made = false;
};

TEST(CliOnWindows, ListedNamesThatTheSystemRewritesOpenAsThemselves) {
    const struct {
        const char* name;
        const char* file;
    } kCases[] = {
        {"trailing dot", "b.txt."}, {"trailing space", "c.txt "}, {"only dots after it", "x..."},
        {"device aux", "aux.c"},    {"device nul", "nul.txt"},    {"device com1", "com1.log"},
        {"device con", "con.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.add("a.txt", "dog\n").add("z.txt", "dog\n");
        const VerbatimFile odd(tree.root(), c.file, "the dog\n");
        ASSERT_TRUE(odd.made());
        const Result r = cli({tree.root(), "*", "dog"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(below(tree.root(), r.out), std::string("1\ta.txt\t1\t1\n") + "2\t" + c.file +
                                                 "\t1\t5\n" + "3\tz.txt\t1\t1\n");
    }
}

TEST(CliOnWindows, FoldersThatTheSystemWouldRewriteAreWalkedAsThemselves) {
    // A folder named so is listed and walked under its own name, and its files open there:
    // `x.` must not become its neighbour `x`.
    TempTree tree;
    tree.add("x/a.txt", "no\n");
    std::wstring folder;
    trawlet::platform::windows::widen("\\\\?\\" + tree.root() + "\\x.", folder);
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    {
        const VerbatimFile inside(tree.root() + "\\x.", "aux.txt", "dog\n");
        ASSERT_TRUE(inside.made());
        const Result r = cli({"-r", tree.root(), "*.txt", "dog"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(below(tree.root(), r.out), "1\tx./aux.txt\t1\t1\n");
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace
