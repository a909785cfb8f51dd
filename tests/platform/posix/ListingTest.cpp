#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "platform/ListingText.h"
#include "platform/posix/ListingHooks.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::listing;
using trawlet::testing::names;
using trawlet::testing::TempTree;

// The names of a listing read as `way` says, space-separated, or "error N".
std::string namesListed(const std::string& path, const trawlet::platform::ListingWay& way) {
    trawlet::platform::ListedEntry entry;
    HANDLE find = trawlet::platform::listFolder(path.c_str(), way, entry);
    if (find == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(trawlet::platform::GetLastError());
    std::string out;
    do {
        if (!out.empty()) out += ' ';
        out += entry.cFileName;
    } while (trawlet::platform::nextListed(find, entry));
    trawlet::platform::FindClose(find);
    return out;
}

TEST(Listing, OrderIsUpperCasedBytewiseWithDotsFirst) {
    TempTree tree;
    for (const char* name : {"b", "B", "a_", "aZ", "Ab", "a", "_x", "#", "\xC3\xA9", "z"})
        tree.add(name, "");
    // '_' (0x5F) sorts after the letters once they are upper-cased; "B" before "b" by bytes.
    EXPECT_EQ(names(tree.path("*")), ". .. # a Ab aZ a_ B b z _x \xC3\xA9");
    // Names alike in their first eight bytes, which decide most comparisons.
    TempTree alike;
    for (const char* name :
         {"prefix12b", "PREFIX12", "prefix12", "Prefix12A", "prefix12_", "prefix1", "prefix12a"})
        alike.add(name, "");
    EXPECT_EQ(names(alike.path("*")),
              ". .. prefix1 PREFIX12 prefix12 Prefix12A prefix12a prefix12b prefix12_");
}

TEST(Listing, ExactNameWinsOverOtherCase) {
    TempTree tree;
    tree.add("Readme", "").add("README", "").add("readme", "");
    EXPECT_EQ(names(tree.path("readme")), "readme");
    EXPECT_EQ(names(tree.path("ReadMe")), "README");  // first in listing order
}

TEST(Listing, PathsThatFindNothing) {
    TempTree tree;
    tree.add("sub/file", "");
    const struct {
        const char* name;
        std::string path;
        const char* expected;
    } kCases[] = {
        {"empty pattern", tree.path("sub") + "/", "error 2"},
        {"the root itself", "/", "error 2"},
        {"missing folder", tree.path("nothere/*"), "error 3"},
        {"folder part is a file", tree.path("sub/file/*"), "error 3"},
        {"missing name", tree.path("sub/other"), "error 2"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.path), c.expected);
    }
    EXPECT_EQ(names("/tmp"), "tmp");  // the root's entries are found by name
}

// The name of the entry findByName finds for `path`, or "error N".
std::string foundByName(const std::string& path) {
    trawlet::platform::WIN32_FIND_DATAA data;
    if (!trawlet::platform::findByName(path.c_str(), data))
        return "error " + std::to_string(trawlet::platform::GetLastError());
    return data.cFileName;
}

TEST(Listing, WildcardAndWindowsBytesInFolderPartsAndLookUpsAreThemselves) {
    TempTree tree;
    // "What!" sorts before "What?" and "stXr" after "st*r": a pattern would take them.
    const char* const kNames[] = {"What!",  "What?",   "st*r",    "stXr",  "back\\slash",
                                  "co:lon", "quo\"te", "<angle>", "pi|pe", "*"};
    for (const std::string name : kNames) tree.add(name + "/" + name + ".txt", "");
    for (const std::string name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(names(tree.path(name + "/*")), ". .. " + name + ".txt");
        EXPECT_EQ(foundByName(tree.path(name)), name);
        EXPECT_EQ(foundByName(tree.path(name + "/" + name + ".txt")), name + ".txt");
    }
    const struct {
        const char* name;
        const char* lookUp;
        const char* expected;
    } kLookUps[] = {
        {"another letter case", "WHAT?", "What?"},
        {"a question mark is no wildcard", "st?r", "error 2"},
        {"a star is no wildcard", "What*", "error 2"},
        {"nor in the folder part", "st?r/st*r.txt", "error 3"},
        {"an empty name finds nothing", "What?/", "error 2"},
    };
    for (const auto& c : kLookUps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foundByName(tree.path(c.lookUp)), c.expected);
    }
    // Only the last component of a listing is a pattern.
    EXPECT_EQ(names(tree.path("st*r/*.TXT")), "st*r.txt");
    EXPECT_EQ(names(tree.path("st*")), "st*r stXr");
}

TEST(Listing, AttributeBitsOfEachEntryKind) {
    TempTree tree;
    tree.add("file", "x").add(".hidden", "").add("readonly", "").addFolder("folder");
    ::chmod(tree.path("readonly").c_str(), 0444);
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("file", tree.path("tofile").c_str()), 0);
    ASSERT_EQ(::symlink("folder", tree.path("tofolder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", tree.path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", tree.path("device").c_str()), 0);
    // A link out of an ordinary tree into a kernel file system must not be read either.
    ASSERT_EQ(::symlink("/proc/version", tree.path("toproc").c_str()), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(listing(tree.path("*")),
              ". 10\n"
              ".. 10\n"
              ".hidden 22\n"
              "dangling 04\n"
              "device 04\n"
              "fifo 04\n"
              "file 20\n"
              "folder 10\n"
              "readonly 21\n"
              "socket 04\n"
              "tofile 20\n"
              "tofolder 04\n"
              "toproc 25\n");
    ::close(sock);
}

TEST(Listing, LinkToFileReportsTheFile) {
    TempTree tree;
    tree.add("file", "12345");
    ASSERT_EQ(::symlink("file", tree.path("link").c_str()), 0);
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileA(tree.path("link").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_STREQ(data.cFileName, "link");
    EXPECT_EQ(data.cAlternateFileName[0], '\0');
    trawlet::platform::FindClose(find);
}

TEST(Listing, KernelFileSystemEntriesAreSystem) {
    trawlet::platform::WIN32_FIND_DATAA data;
    for (const char* path : {"/proc", "/proc/self", "/proc/version", "/proc/kmsg", "/sys"}) {
        SCOPED_TRACE(path);
        HANDLE find = trawlet::platform::FindFirstFileA(path, &data);
        if (find == INVALID_HANDLE_VALUE) continue;  // not every container has all of them
        EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM);
        trawlet::platform::FindClose(find);
    }
    HANDLE find = trawlet::platform::FindFirstFileA("/proc/version", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    trawlet::platform::FindClose(find);
    // A real folder on a real file system next to it is not.
    find = trawlet::platform::FindFirstFileA("/usr", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM, 0u);
    trawlet::platform::FindClose(find);
}

// A listing at one level of FindFirstFileExA, one "name attributes size write-time" line per
// entry; with `basicView`, a standard listing as the basic level must give it: the same
// entries and bits but read-only, and no sizes or times.
std::string listingAt(const std::string& path, FINDEX_INFO_LEVELS level, bool basicView) {
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileExA(
        path.c_str(), level, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(trawlet::platform::GetLastError());
    std::string out;
    do {
        DWORD attributes = data.dwFileAttributes;
        std::uint64_t size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
        std::uint64_t written = std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                                data.ftLastWriteTime.dwLowDateTime;
        if (basicView) {
            attributes &= ~FILE_ATTRIBUTE_READONLY;
            size = written = 0;
        }
        char line[64];
        std::snprintf(line, sizeof line, " %02x %llu %llu\n", attributes,
                      static_cast<unsigned long long>(size),
                      static_cast<unsigned long long>(written));
        out += data.cFileName + std::string(line);
    } while (trawlet::platform::FindNextFileA(find, &data));
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(trawlet::platform::FindClose(find));
    return out;
}

TEST(Listing, BasicLevelGivesEveryBitButReadOnlyAndNoSizesOrTimes) {
    TempTree tree;
    tree.add("file", "x").add(".hidden", "12").add("readonly", "123").addFolder("folder");
    tree.addFolder(".hiddenfolder").add("folder/inner", "");
    ::chmod(tree.path("readonly").c_str(), 0444);
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    for (const auto& [link, target] : {std::pair{"tofile", "readonly"},
                                       {"tofolder", "folder"},
                                       {"dangling", "missing"},
                                       {"device", "/dev/null"},
                                       {"toproc", "/proc/version"},
                                       {".hiddenlink", "file"}})
        ASSERT_EQ(::symlink(target, tree.path(link).c_str()), 0);

    EXPECT_EQ(listingAt(tree.path("*"), FindExInfoBasic, false),
              ". 10 0 0\n"
              ".. 10 0 0\n"
              ".hidden 22 0 0\n"
              ".hiddenfolder 12 0 0\n"
              ".hiddenlink 22 0 0\n"
              "dangling 04 0 0\n"
              "device 04 0 0\n"
              "fifo 04 0 0\n"
              "file 20 0 0\n"
              "folder 10 0 0\n"
              "readonly 20 0 0\n"
              "tofile 20 0 0\n"
              "tofolder 04 0 0\n"
              "toproc 24 0 0\n");
    // Wherever it lists, and whatever the pattern: kernel file systems, mount points (the
    // root's proc and sys), a folder, one name.
    for (const std::string& path :
         {tree.path("*"), tree.path("*o*"), tree.path("readonly"), tree.path("folder/*"),
          std::string("/*"), std::string("/proc/self/*"), std::string("/proc/version")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(listingAt(path, FindExInfoBasic, false),
                  listingAt(path, FindExInfoStandard, true));
    }
}

TEST(Listing, FindFirstFileExARefusesWhatItDoesNotDo) {
    TempTree tree;
    tree.add("a", "");
    const std::string path = tree.path("*");
    char filter = 0;
    const struct {
        const char* name;
        FINDEX_INFO_LEVELS level;
        FINDEX_SEARCH_OPS op;
        void* filter;
        DWORD flags;
        DWORD error;
    } kCases[] = {
        {"unknown level", FindExInfoMaxInfoLevel, FindExSearchNameMatch, nullptr, 0,
         ERROR_INVALID_PARAMETER},
        {"unknown search", FindExInfoBasic, FindExSearchMaxSearchOp, nullptr, 0,
         ERROR_INVALID_PARAMETER},
        {"a search filter", FindExInfoBasic, FindExSearchNameMatch, &filter, 0,
         ERROR_INVALID_PARAMETER},
        {"unknown flag", FindExInfoBasic, FindExSearchNameMatch, nullptr, 0x100,
         ERROR_INVALID_PARAMETER},
        {"devices", FindExInfoBasic, FindExSearchLimitToDevices, nullptr, 0, ERROR_NOT_SUPPORTED},
        {"case-sensitive", FindExInfoBasic, FindExSearchNameMatch, nullptr,
         FIND_FIRST_EX_CASE_SENSITIVE, ERROR_NOT_SUPPORTED},
    };
    trawlet::platform::WIN32_FIND_DATAA data;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        trawlet::platform::SetLastError(0);
        EXPECT_EQ(trawlet::platform::FindFirstFileExA(path.c_str(), c.level, &data, c.op, c.filter,
                                                      c.flags),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(trawlet::platform::GetLastError(), c.error);
    }
    // Directories only is advice, and taken as such.
    HANDLE find = trawlet::platform::FindFirstFileExA(path.c_str(), FindExInfoBasic, &data,
                                                      FindExSearchLimitToDirectories, nullptr, 0);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    trawlet::platform::FindClose(find);
}

TEST(Listing, HandlesAreCheckedNotTrusted) {
    TempTree tree;
    tree.add("a", "");
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileA(tree.path("*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(trawlet::platform::CloseHandle(find));  // a listing is not a file handle
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(trawlet::platform::FindClose(find));
    for (HANDLE bad : {find, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr),
                       reinterpret_cast<HANDLE>(std::intptr_t{0x1234})}) {
        trawlet::platform::SetLastError(0);
        EXPECT_FALSE(trawlet::platform::FindClose(bad));
        EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(trawlet::platform::FindNextFileA(bad, &data));
        EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// How many of this process's descriptors are open on `folder`.
int descriptorsOn(const std::string& folder) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) == folder) ++count;
    }
    return count;
}

TEST(Listing, FilesOpenWhileTheirListingIsOpenAndTheFolderIsFreedAfter) {
    TempTree tree;
    tree.add("dir/a.txt", "alpha").add("other/a.txt", "other");
    const std::string dir = tree.path("dir");
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileA((dir + "/*.*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Opened through the listing's folder, a listed file is still the file its path names,
    // and a file of another folder is opened by its own path.
    for (const auto& [path, bytes] : {std::pair{dir + "/a.txt", std::string("alpha")},
                                      std::pair{tree.path("other/a.txt"), std::string("other")}}) {
        HANDLE file =
            trawlet::platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        char buffer[16];
        DWORD got = 0;
        ASSERT_TRUE(trawlet::platform::ReadFile(file, buffer, sizeof buffer, &got, nullptr));
        EXPECT_EQ(std::string(buffer, got), bytes);
        trawlet::platform::CloseHandle(file);
    }
    HANDLE missing =
        trawlet::platform::CreateFileA((dir + "/gone.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_LE(descriptorsOn(dir), 1);
    trawlet::platform::FindClose(find);
    // Nothing keeps the folder (or the device under it) busy once its listing is closed.
    EXPECT_EQ(descriptorsOn(dir), 0);
}

// How many of this process's descriptors are open on `root` or below it.
int descriptorsUnder(const std::string& root) {
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target == root || target.rfind(root + "/", 0) == 0) ++count;
    }
    return count;
}

TEST(Listing, ASubFolderSwappedForALinkWhileItsParentIsListedIsPassedOver) {
    const struct {
        const char* name;
        const char* target;    // of the link put in place of top/child
        const char* followed;  // top/child/* once nothing below top is listed
    } kCases[] = {
        {"a folder outside the tree", "../elsewhere", ". .. theirs.txt"},
        {"the parent itself", ".", ". .. child child.old"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.add("top/child/mine.txt", "").add("elsewhere/theirs.txt", "");
        const std::string child = tree.path("top/child");
        trawlet::platform::WIN32_FIND_DATAA data;
        HANDLE parent = trawlet::platform::FindFirstFileA(tree.path("top/*").c_str(), &data);
        ASSERT_NE(parent, INVALID_HANDLE_VALUE);
        EXPECT_EQ(names(child + "/*"), ". .. mine.txt");
        std::filesystem::rename(child, child + ".old");
        ASSERT_EQ(::symlink(c.target, child.c_str()), 0);
        EXPECT_EQ(names(child + "/*"), "error 3");
        EXPECT_EQ(names(child + "/theirs.txt"), "error 3");
        trawlet::platform::FindClose(parent);
        // A folder named by the user may be a link, and is followed.
        EXPECT_EQ(names(child + "/*"), c.followed);
    }
}

// A thread given a listed folder (one that lists folders ahead of a walk) opens its
// sub-folders relative to it, as the thread that listed it would, without a listing of its
// own there: a sub-folder swapped for a link is passed over, and the folder is the one that
// was listed, wherever its name leads by now.
TEST(Listing, AThreadGivenAFolderListsItsSubFoldersRelativeToIt) {
    TempTree tree;
    tree.add("top/child/mine.txt", "")
        .add("top/other/kept.txt", "")
        .add("elsewhere/theirs.txt", "");
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE parent = trawlet::platform::FindFirstFileA(tree.path("top/*").c_str(), &data);
    ASSERT_NE(parent, INVALID_HANDLE_VALUE);
    const auto held = trawlet::platform::holdListedFolder(parent);
    ASSERT_TRUE(held);
    std::filesystem::rename(tree.path("top/child"), tree.path("top/child.old"));
    ASSERT_EQ(::symlink("../elsewhere", tree.path("top/child").c_str()), 0);
    std::filesystem::rename(tree.path("top"), tree.path("top.listed"));
    tree.add("top/other/theirs.txt", "");
    std::string child, other;
    std::thread([&] {
        child = namesListed(tree.path("top/child/*"), {.parent = held, .cancel = nullptr});
        other = namesListed(tree.path("top/other/*"), {.parent = held, .cancel = nullptr});
    }).join();
    EXPECT_EQ(child, "error 3");
    EXPECT_EQ(other, ". .. kept.txt");
    trawlet::platform::FindClose(parent);
}

TEST(Listing, NestedListingsDeeperThanTheKeptDescriptorsStillRefuseALinkAbove) {
    const std::size_t kDepth = 40;  // deeper than the 32 folder descriptors kept
    const struct {
        const char* name;
        bool swapped;  // top/d/d is a link to the elsewhere tree when the listing opens
        const char* expected;
    } kCases[] = {
        {"unchanged", false, ". .. mine.txt"},
        {"a folder above swapped for a link", true, "error 3"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        std::string chain = "top";
        for (std::size_t i = 0; i < kDepth; ++i) chain += "/d";
        tree.addFolder(chain).add("top/d/d/d/d/x/mine.txt", "");
        tree.add("elsewhere/d/d/x/theirs.txt", "");
        // Every level's listing open at once, as a walk that deep keeps them.
        std::vector<HANDLE> open;
        std::string folder = tree.path("top");
        trawlet::platform::WIN32_FIND_DATAA data;
        for (std::size_t i = 0; i < kDepth; ++i) {
            folder += "/d";
            open.push_back(trawlet::platform::FindFirstFileA((folder + "/*").c_str(), &data));
            ASSERT_NE(open.back(), INVALID_HANDLE_VALUE) << i;
        }
        EXPECT_LE(descriptorsUnder(tree.root()), 32);
        // Back at top/d/d/d/d, whose descriptor went long ago to make room for deeper ones.
        while (open.size() > 4) {
            trawlet::platform::FindClose(open.back());
            open.pop_back();
        }
        if (c.swapped) {
            std::filesystem::rename(tree.path("top/d/d"), tree.path("top/d/d.old"));
            ASSERT_EQ(::symlink("../../elsewhere", tree.path("top/d/d").c_str()), 0);
        }
        EXPECT_EQ(names(tree.path("top/d/d/d/d/x/*")), c.expected);
        for (HANDLE find : open) trawlet::platform::FindClose(find);
        EXPECT_EQ(descriptorsUnder(tree.root()), 0);
    }
}

TEST(Listing, NamesAreRawBytes) {
    TempTree tree;
    tree.add("bad\xFF\xFEname", "");
    EXPECT_EQ(names(tree.path("*name")), "bad\xFF\xFEname");
    EXPECT_EQ(names(tree.path("bad??name")), "bad\xFF\xFEname");
}

// A folder listed again while unchanged takes the entries read before; any change to it is
// seen. A test cannot make a folder old, so the folder only has to rest a moment here.
class ListingReuseTest : public ::testing::Test {
protected:
    ListingReuseTest() {
        trawlet::platform::posix::setListingReuse(
            {.settled = std::chrono::milliseconds(20), .maxAge = std::chrono::seconds(60)});
    }
    ~ListingReuseTest() override { trawlet::platform::posix::setListingReuse({}); }
    // Lets the folder's last change fall well behind the next listing.
    static void rest() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }
};

TEST_F(ListingReuseTest, ChangedFolderIsReadAgain) {
    TempTree tree;
    tree.add("a.txt", "1").add("b.c", "22").add("sub/x", "").add("gone/x", "");
    rest();
    const std::string before = listing(tree.path("*"));
    const std::uint64_t reused = trawlet::platform::posix::reusedListings();
    // The same entries for every pattern, as a fresh read gives them.
    EXPECT_EQ(listing(tree.path("*.*")), before);
    EXPECT_EQ(names(tree.path("*.C")), "b.c");
    EXPECT_EQ(names(tree.path("*.zip")), "error 2");
    if (trawlet::platform::posix::reusedListings() == reused)
        GTEST_SKIP() << "this file system's folder times are not trusted; nothing is reused";
    EXPECT_EQ(trawlet::platform::posix::reusedListings(), reused + 3);

    namespace fs = std::filesystem;
    // Entries other than the dots, as "name:attributes".
    const auto entries = [&] {
        std::string text = listing(tree.path("*.*")), out;
        for (std::size_t at = text.find('\n', text.find("\n..") + 1) + 1; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            line[line.find(' ')] = ':';
            out += (out.empty() ? "" : " ") + line;
            at = end + 1;
        }
        return out;
    };
    EXPECT_EQ(entries(), "a.txt:20 b.c:20 gone:10 sub:10");

    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void()> change;
        const char* expected;
    } kChanges[] = {
        {"file added", [&] { tree.add("new.txt", ""); },
         "a.txt:20 b.c:20 gone:10 new.txt:20 sub:10"},
        {"file removed", [&] { fs::remove(tree.path("new.txt")); },
         "a.txt:20 b.c:20 gone:10 sub:10"},
        {"file renamed", [&] { fs::rename(tree.path("b.c"), tree.path("B.c")); },
         "a.txt:20 B.c:20 gone:10 sub:10"},
        {"file replaced by a folder of its name",
         [&] {
             fs::remove(tree.path("a.txt"));
             fs::create_directory(tree.path("a.txt"));
         },
         "a.txt:10 B.c:20 gone:10 sub:10"},
        {"folder removed", [&] { fs::remove_all(tree.path("gone")); }, "a.txt:10 B.c:20 sub:10"},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        rest();
        names(tree.path("*"));  // kept, as the folder is at rest
        c.change();
        EXPECT_EQ(entries(), c.expected);
    }
}

// The walk ahead of a run lists each folder's files and then its sub-folders at once and
// reuses its own first read for the second; entries read by any other thread, or by a
// listing that did not ask for that, are looked at first as ever.
TEST_F(ListingReuseTest, AListingReusesOnlyItsOwnThreadsRead) {
    TempTree tree;
    tree.add("a.txt", "").add("sub/x", "");
    rest();
    names(tree.path("*"));  // kept, read on this thread
    const std::uint64_t reused = trawlet::platform::posix::reusedListings();
    names(tree.path("*.*"));
    if (trawlet::platform::posix::reusedListings() == reused)
        GTEST_SKIP() << "this file system's folder times are not trusted; nothing is reused";
    tree.add("b.txt", "");
    rest();
    const auto has = [](const std::string& listed, const char* name) {
        return (" " + listed + " ").find(std::string(" ") + name + " ") != std::string::npos;
    };
    std::string first, second, third;
    std::uint64_t reusedOnce = 0;
    std::thread([&] {
        const trawlet::platform::ListingWay own{.parent = nullptr, .reuseOwnRead = true};
        first = namesListed(tree.path("*.*"), own);  // not its own: the folder is read again
        tree.add("c.txt", "");
        const std::uint64_t before = trawlet::platform::posix::reusedListings();
        second = namesListed(tree.path("*.*"), own);  // its own read of a moment ago
        reusedOnce = trawlet::platform::posix::reusedListings() - before;
        // A listing on the same thread that does not ask for its reads looks again.
        third = namesListed(tree.path("*.*"), {});
    }).join();
    EXPECT_TRUE(has(first, "b.txt")) << first;
    EXPECT_EQ(reusedOnce, 1u);
    EXPECT_EQ(second, first);
    EXPECT_TRUE(has(third, "c.txt")) << third;
    // This thread does not trust the entries, and sees the change.
    EXPECT_TRUE(has(names(tree.path("*.*")), "c.txt"));
}

// The walk lists each folder at the basic level; a standard listing of the same folder
// after it must not take the kept entries, which lack what it gives.
TEST_F(ListingReuseTest, EachLevelGivesItsOwnFromKeptEntries) {
    TempTree tree, other;
    tree.add("a.txt", "123").add("b.txt", "4567");
    ::chmod(tree.path("b.txt").c_str(), 0444);
    other.add("c", "");
    rest();
    const std::string standard = listingAt(tree.path("*.txt"), FindExInfoStandard, false);
    const std::string basic = listingAt(tree.path("*.txt"), FindExInfoStandard, true);
    ASSERT_NE(standard.find("b.txt 21 4 "), std::string::npos) << standard;
    const std::uint64_t reused = trawlet::platform::posix::reusedListings();
    for (FINDEX_INFO_LEVELS first : {FindExInfoBasic, FindExInfoStandard}) {
        names(other.path("*"));  // keeps another folder's entries
        for (FINDEX_INFO_LEVELS level : {first, FindExInfoBasic, FindExInfoStandard}) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(level));
            EXPECT_EQ(listingAt(tree.path("*.txt"), level, false),
                      level == FindExInfoBasic ? basic : standard);
        }
    }
    if (trawlet::platform::posix::reusedListings() == reused)
        GTEST_SKIP() << "this file system's folder times are not trusted; nothing is reused";
}

}  // namespace
