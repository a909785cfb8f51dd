// The layer's rules that only Windows has, through the layer and through a search: both
// separators, paths past the classic length limit, names outside every ANSI code page,
// directory links and junctions, and Windows' own attribute bits and share modes.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ListingText.h"
#include "platform/win32.h"
#include "platform/windows/WideText.h"
// After <windows.h>, which win32.h brings.
#include <winioctl.h>
#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/FolderValue.h"
#include "search/Search.h"
#include "support/TempTree.h"

namespace {

using trawlet::search::EInOutError;
using trawlet::search::folderValue;
using trawlet::search::runSearch;
using trawlet::testing::FakeHost;
using trawlet::testing::listing;
using trawlet::testing::names;
using trawlet::testing::TempTree;

std::wstring wide(const std::string& utf8) {
    std::wstring out;
    EXPECT_TRUE(trawlet::platform::windows::widen(utf8, out)) << utf8;
    return out;
}

// The tree's paths with `/` for every separator, as a user may type them.
std::string withSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Rows of a search of `folder` for `text`, below `root`.
std::string rowsOf(const std::string& root, const std::string& folder, const std::string& mask,
                   const std::string& text, bool subfolders = true) {
    FakeHost host;
    host.root = root;
    host.text = text;
    host.subfoldersOn = subfolders;
    runSearch(host, folder, mask);
    return host.rows;
}

// Folders and a file at a path of any length, made under \\?\ as only the layer's own calls
// would otherwise reach them.
void makeLong(const std::string& folder, const std::string& file, const std::string& bytes) {
    std::wstring path = L"\\\\?\\";
    const std::wstring full = wide(folder);
    for (std::size_t at = 0; at <= full.size();) {
        std::size_t next = full.find(L'\\', at);
        if (next == std::wstring::npos) next = full.size();
        path.append(full, at, next - at);
        if (next > 2) ::CreateDirectoryW(path.c_str(), nullptr);  // past the drive
        path += L'\\';
        at = next + 1;
    }
    const HANDLE out = ::CreateFileW((path + wide(file)).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD wrote = 0;
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    ::CloseHandle(out);
}

std::string readWhole(const std::string& path) {
    const HANDLE file =
        trawlet::platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(trawlet::platform::GetLastError());
    std::string all;
    char block[4096];
    DWORD got = 0;
    while (trawlet::platform::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        all.append(block, got);
    EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    return all;
}

TEST(WindowsLayer, SlashesAndBackslashesAreBothSeparators) {
    TempTree tree;
    tree.add("Sub/a.txt", "dog\n").add("Sub/b.log", "dog\n").add("Sub/deeper/c.txt", "dog\n");
    tree.add("b.log", "dog\n");
    const std::string root = tree.root();
    const std::string slashed = withSlashes(root);
    const struct {
        const char* name;
        std::string path;
        const char* expected;
    } kCases[] = {
        {"backslashes", root + "\\Sub\\*.txt", "a.txt"},
        {"slashes", slashed + "/Sub/*.txt", "a.txt"},
        {"slash before the pattern", root + "\\Sub/*.txt", "a.txt"},
        {"backslash before the pattern", slashed + "/Sub\\*.txt", "a.txt"},
        {"a name looked up after a slash", slashed + "/SUB", "Sub"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(c.path), c.expected);
    }
    // The folder value keeps every component typed with `/`, in its stored form.
    EXPECT_EQ(folderValue(slashed + "/SUB/Deeper"), root + "\\Sub\\deeper");
    EXPECT_EQ(folderValue(root + "/sub\\DEEPER/"), root + "\\Sub\\deeper\\");
    // A mask's folder part may use either: the top lists Sub, which names the top's own
    // b.log, and the levels below list with the part after it.
    EXPECT_EQ(rowsOf(root, slashed, "Sub/*.log", "dog"), "1 b.log 1 1\n2 Sub/b.log 1 1\n");
    EXPECT_EQ(rowsOf(root, root, "Sub\\*.log", "dog"), "1 b.log 1 1\n2 Sub/b.log 1 1\n");
    EXPECT_EQ(rowsOf(root, slashed + "/sub", "*.txt", "dog"),
              "1 Sub/a.txt 1 1\n2 Sub/deeper/c.txt 1 1\n");
}

TEST(WindowsLayer, PathsPastTheClassicLimit) {
    // Wine keeps no limit of its own, so there this shows that the layer's long forms (\\?\,
    // made absolute) reach the same files; on Windows the limit would refuse the short ones.
    TempTree tree;
    std::string folder = tree.root();
    std::string relative;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "level-" + std::to_string(i) + "-" + std::string(24, 'x');
        folder += "\\" + name;
        relative += name + "/";
    }
    ASSERT_GT(folder.size(), 300u);
    makeLong(folder, "deep.txt", "the dog\n");
    EXPECT_EQ(names(folder + "\\*"), ". .. deep.txt");
    EXPECT_EQ(names(withSlashes(folder) + "/deep.txt"), "deep.txt");
    EXPECT_EQ(readWhole(folder + "\\deep.txt"), "the dog\n");
    EXPECT_EQ(readWhole("\\\\?\\" + folder + "\\deep.txt"), "the dog\n");
    EXPECT_EQ(folderValue(withSlashes(folder)), folder);
    EXPECT_EQ(rowsOf(tree.root(), tree.root(), "*.*", "dog"), "1 " + relative + "deep.txt 1 5\n");
}

TEST(WindowsLayer, NamesOutsideEveryAnsiCodePage) {
    const std::string czech = "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148";
    const std::string cyrillic = "\u041F\u0440\u0438\u0432\u0435\u0442";
    const std::string emoji = "\U0001F600 \U0001F4C1";
    TempTree tree;
    tree.add(czech + ".txt", "\u017DLU\u0164OU\u010CK\u00DD dog\n")
        .add(cyrillic + "/" + emoji + ".txt", "dog \u0436\u0443\u043A\n");
    const std::string root = tree.root();
    // Listed as the UTF-8 of their stored names, in the listing order of every system.
    EXPECT_EQ(names(root + "\\*"), ". .. " + czech + ".txt " + cyrillic);
    EXPECT_EQ(names(root + "\\" + cyrillic + "\\*.txt"), emoji + ".txt");
    EXPECT_EQ(readWhole(root + "\\" + cyrillic + "\\" + emoji + ".txt"),
              "dog \u0436\u0443\u043A\n");
    EXPECT_EQ(folderValue(root + "\\" + cyrillic), root + "\\" + cyrillic);
    EXPECT_EQ(rowsOf(root, root, "*.*", "dog"),
              "1 " + czech + ".txt 1 15\n2 " + cyrillic + "/" + emoji + ".txt 1 1\n");
    // Czech and Cyrillic letters fold as on every system, whatever the ANSI code page.
    EXPECT_EQ(rowsOf(root, root, "*.*", "\u017Elu\u0165ou\u010Dk\u00FD"),
              "1 " + czech + ".txt 1 1\n");
    EXPECT_EQ(rowsOf(root, root, "*.*", "\u0416\u0423\u041A"),
              "1 " + cyrillic + "/" + emoji + ".txt 1 5\n");
}

// Starts a Unix program, as Wine can, in `folder`; false where there is none to start.
bool runUnix(const std::string& folder, const std::wstring& program,
             const std::wstring& arguments) {
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring where = wide(folder);
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          where.c_str(), &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

// Makes `link` a directory link or a junction to the folder `target` (a name in the same
// folder), whichever this system lets a test make; false when it makes neither.
bool makeFolderLink(const std::string& folder, const std::string& target, const std::string& link) {
    const std::wstring linkPath = wide(folder + "\\" + link);
    const std::wstring targetPath = wide(folder + "\\" + target);
    const auto made = [&] {
        const DWORD attributes = ::GetFileAttributesW(linkPath.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    // A directory link: Windows in developer mode, or a privileged process.
    constexpr DWORD kUnprivileged = 0x2;
    ::CreateSymbolicLinkW(linkPath.c_str(), targetPath.c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged);
    if (made()) return true;
    ::RemoveDirectoryW(linkPath.c_str());

    // A junction: any user on NTFS.
    if (::CreateDirectoryW(linkPath.c_str(), nullptr)) {
        const HANDLE dir =
            ::CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (dir != INVALID_HANDLE_VALUE) {
            const std::wstring substitute = L"\\??\\" + targetPath;
            struct {
                DWORD tag;
                WORD length;
                WORD reserved;
                WORD substituteOffset, substituteLength, printOffset, printLength;
                wchar_t names[1024];
            } point{};
            point.tag = IO_REPARSE_TAG_MOUNT_POINT;
            point.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
            point.printOffset = static_cast<WORD>(point.substituteLength + sizeof(wchar_t));
            point.printLength = static_cast<WORD>(targetPath.size() * sizeof(wchar_t));
            std::memcpy(point.names, substitute.data(), point.substituteLength);
            std::memcpy(reinterpret_cast<char*>(point.names) + point.printOffset, targetPath.data(),
                        point.printLength);
            point.length =
                static_cast<WORD>(8 + point.printOffset + point.printLength + sizeof(wchar_t));
            DWORD ignored = 0;
            ::DeviceIoControl(dir, FSCTL_SET_REPARSE_POINT, &point, 8 + point.length, nullptr, 0,
                              &ignored, nullptr);
            ::CloseHandle(dir);
        }
        if (made()) return true;
        ::RemoveDirectoryW(linkPath.c_str());
    }

    // Under Wine, which makes neither: a link of the Unix folder below, made by the Unix ln
    // that Wine starts as it starts any program. Wine lists it as a reparse point.
    runUnix(folder, L"Z:\\bin\\ln", L"-s " + wide(target) + L" " + wide(link));
    // Wine does not wait for a Unix program's end: look for its link a while.
    for (int i = 0; i < 500 && !made(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return made();
}

// Removes what makeFolderLink made, never what it leads to.
void removeFolderLink(const std::string& folder, const std::string& link) {
    const std::wstring path = wide(folder + "\\" + link);
    if (::RemoveDirectoryW(path.c_str())) return;
    runUnix(folder, L"Z:\\bin\\rm", wide(link));
    for (int i = 0; i < 500 && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(WindowsLayer, DirectoryLinksAndJunctionsArePassedOver) {
    TempTree tree;
    tree.add("real/r.txt", "dog\n").add("real/inner/i.txt", "dog\n");
    if (!makeFolderLink(tree.root(), "real", "link"))
        GTEST_SKIP() << "this system lets a test make neither a directory link nor a junction";
    // Marked system, so that no walk enters it: link loops cannot happen.
    const std::string entries = listing(tree.path("*"));
    EXPECT_NE(entries.find("link "), std::string::npos) << entries;
    trawlet::platform::WIN32_FIND_DATAA data;
    ASSERT_TRUE(trawlet::platform::findByName(tree.path("link").c_str(), data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) << std::hex << data.dwFileAttributes;
    EXPECT_EQ(rowsOf(tree.root(), tree.root(), "*.*", "dog"),
              "1 real/r.txt 1 1\n2 real/inner/i.txt 1 1\n");
    // Named as the folder to search, it is searched: only the walk passes links over.
    EXPECT_EQ(rowsOf(tree.root(), tree.path("link"), "*.*", "dog", false), "1 link/r.txt 1 1\n");
    // The link goes first, so that removing the tree never goes through it.
    removeFolderLink(tree.root(), "link");
}

TEST(WindowsLayer, WindowsAttributeBitsDecideAsTheirNamesSay) {
    TempTree tree;
    tree.add("hidden.txt", "dog\n")
        .add("system.txt", "dog\n")
        .add("plain.txt", "dog\n")
        .add("hid/h.txt", "dog\n")
        .add("sys/s.txt", "dog\n")
        .add("ro/r.txt", "dog\n");
    const auto mark = [&](const char* name, DWORD bits) {
        ASSERT_TRUE(::SetFileAttributesW(wide(tree.path(name)).c_str(), bits));
    };
    mark("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    mark("system.txt", FILE_ATTRIBUTE_SYSTEM);
    mark("hid", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    mark("sys", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    mark("ro", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    // A hidden file is scanned, a system one is not; neither a hidden nor a system folder is
    // walked; a read-only one is.
    EXPECT_EQ(rowsOf(tree.root(), tree.root(), "*.*", "dog"),
              "1 hidden.txt 1 1\n2 plain.txt 1 1\n3 ro/r.txt 1 1\n");
    mark("ro", FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WindowsLayer, AFileHeldOpenForWritingIsRefusedWithCode32) {
    TempTree tree;
    tree.add("a.txt", "dog\n").add("b.txt", "dog\n");
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{0}}) {
        SCOPED_TRACE(share);
        // Another program writing it, letting others read or not.
        const HANDLE writer = ::CreateFileW(wide(tree.path("b.txt")).c_str(), GENERIC_WRITE, share,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        FakeHost host;
        host.root = tree.root();
        host.text = "dog";
        try {
            runSearch(host, tree.root(), "*.*");
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.code(), 32u);
            EXPECT_STREQ(error.what(), "I/O error 32");
        }
        EXPECT_EQ(host.rows, "1 a.txt 1 1\n");
        ::CloseHandle(writer);
    }
}

TEST(WindowsLayer, HandlesAreCheckedNotTrusted) {
    TempTree tree;
    tree.add("a.txt", "x");
    trawlet::platform::WIN32_FIND_DATAA data;
    const HANDLE find = trawlet::platform::FindFirstFileA(tree.path("*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    char byte;
    DWORD got = 0;
    // A find handle is no file handle, and a closed one is no handle at all.
    EXPECT_FALSE(trawlet::platform::ReadFile(find, &byte, 1, &got, nullptr));
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(trawlet::platform::CloseHandle(find));
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(trawlet::platform::FindClose(find));
    EXPECT_FALSE(trawlet::platform::FindClose(find));
    EXPECT_FALSE(trawlet::platform::FindNextFileA(find, &data));
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE file =
        trawlet::platform::CreateFileA(tree.path("a.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(trawlet::platform::FindClose(file));
    EXPECT_TRUE(trawlet::platform::CloseHandle(file));
}

TEST(WindowsLayer, ModuleFileNameIsUtf8OfTheWideName) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    const std::string expected =
        trawlet::platform::windows::narrow(std::wstring_view(buffer, length));
    char name[MAX_PATH * 4];
    EXPECT_EQ(trawlet::platform::GetModuleFileNameA(nullptr, name, sizeof name), expected.size());
    EXPECT_EQ(name, expected);
    // Cut to fit, as Windows does.
    char small[8];
    EXPECT_EQ(trawlet::platform::GetModuleFileNameA(nullptr, small, sizeof small), 8u);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), expected.substr(0, 7));
}

TEST(WideText, RoundTripsEveryNameAWindowsFolderMayHold) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string utf8;
    } kCases[] = {
        {"ASCII", L"plain.txt", "plain.txt"},
        {"Czech", L"\u0159\u00ED\u0161", "\u0159\u00ED\u0161"},
        {"beyond the BMP", L"\U0001F600", "\U0001F600"},
        {"a lone high surrogate", std::wstring(1, wchar_t(0xD83D)), "\xED\xA0\xBD"},
        {"a lone low surrogate", std::wstring(1, wchar_t(0xDE00)) + L"x", "\xED\xB8\x80x"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trawlet::platform::windows::narrow(c.wide), c.utf8);
        std::wstring back;
        EXPECT_TRUE(trawlet::platform::windows::widen(c.utf8, back));
        EXPECT_EQ(back, c.wide);
    }
    std::wstring ignored;
    EXPECT_FALSE(trawlet::platform::windows::widen("\xFF", ignored));  // no name holds that
    EXPECT_FALSE(trawlet::platform::windows::widen("\xC3", ignored));
}

}  // namespace
