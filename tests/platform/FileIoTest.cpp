/*
 * Checks the reading side of the file calls in platform/win32.h against real files: opening,
 * reading and closing, and the code GetLastError gives when a call refuses. Each test builds its
 * files in a TempTree of its own. They are opened through one read-only helper, except in the last
 * test, which asks for more than reading. GetLastError is read straight after the call it belongs
 * to, before another call can change it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::TempTree;

HANDLE openForReading(const std::string& path) {
    return platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The code GetLastError gives after a failed open, or 0 when the open succeeded.
DWORD openError(const std::string& path) {
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return platform::GetLastError();
    platform::CloseHandle(file);
    return 0;
}

TEST(FileIo, ReadsLargeBlocksToTheEnd) {
    TempTree tree;
    std::string content(200000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    tree.add("big.bin", content);
    HANDLE file = openForReading(tree.path("big.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string read;
    std::vector<char> block(65536);
    std::vector<DWORD> counts;
    for (;;) {
        // Preset to a value no read here returns, so a call that leaves the count alone shows up
        // in counts.
        DWORD got = 12345;
        ASSERT_TRUE(platform::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr));
        counts.push_back(got);
        if (got == 0) break;
        read.append(block.data(), got);
    }
    EXPECT_EQ(read, content);
    // 200000 = 3 * 65536 + 3392. The end is not an error: that read succeeds with a count of 0.
    EXPECT_EQ(counts, (std::vector<DWORD>{65536, 65536, 65536, 3392, 0}));
    EXPECT_TRUE(platform::CloseHandle(file));
}

TEST(FileIo, OpenFailuresGiveTheirCodes) {
    TempTree tree;
    tree.add("file", "x").addFolder("folder");
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
        // 0 means the open succeeds. A blocking open of the FIFO would wait for a writer and hang
        // the test.
        DWORD code;
    } kCases[] = {
        {"missing file", tree.path("missing"), ERROR_FILE_NOT_FOUND},
        {"missing folder", tree.path("missing/file"), ERROR_FILE_NOT_FOUND},
        {"file as a folder", tree.path("file/x"), ERROR_PATH_NOT_FOUND},
        {"folder opened as a file", tree.path("folder"), ERROR_ACCESS_DENIED},
        {"empty name", "", ERROR_PATH_NOT_FOUND},
        {"name too long", tree.path(std::string(300, 'n')), ERROR_PATH_NOT_FOUND},
        {"a FIFO without writer opens at once", tree.path("fifo"), 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openError(c.path), c.code);
    }
}

TEST(FileIo, Unprivileged_NoReadPermissionIsAccessDenied) {
    // Root passes the permission checks, so the refusals below would not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    TempTree tree;
    tree.add("secret", "x").add("closed/inside", "x");
    ::chmod(tree.path("secret").c_str(), 0200);
    ::chmod(tree.path("closed").c_str(), 0);
    EXPECT_EQ(openError(tree.path("secret")), ERROR_ACCESS_DENIED);
    // Here the folder refuses: with mode 0 it cannot be searched for the name.
    EXPECT_EQ(openError(tree.path("closed/inside")), ERROR_ACCESS_DENIED);
    platform::WIN32_FIND_DATAA data;
    EXPECT_EQ(platform::FindFirstFileA(tree.path("closed/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FileIo, HandlesAreCheckedNotTrusted) {
    TempTree tree;
    tree.add("file", "abc");
    HANDLE file = openForReading(tree.path("file"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::FindClose(file));  // a file is not a listing
    EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_HANDLE);
    // Succeeds, so the refused FindClose left the handle open.
    EXPECT_TRUE(platform::CloseHandle(file));
    char buffer[4];
    // The first of the three was valid until the CloseHandle above.
    for (HANDLE bad : {file, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        platform::SetLastError(0);
        EXPECT_FALSE(platform::CloseHandle(bad));
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_HANDLE);
        // Must come back as 0 even though the read fails.
        DWORD got = 99;
        EXPECT_FALSE(platform::ReadFile(bad, buffer, sizeof buffer, &got, nullptr));
        EXPECT_EQ(platform::GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(got, 0u);
    }
}

TEST(FileIo, WritingIsRefused) {
    TempTree tree;
    tree.add("file", "abc");
    // The file exists and could be read; the access bit beyond GENERIC_READ makes the whole open
    // fail.
    EXPECT_EQ(platform::CreateFileA(tree.path("file").c_str(), GENERIC_READ | 0x40000000u, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
