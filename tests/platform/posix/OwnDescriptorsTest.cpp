// A thread with a descriptor table of its own (a reader ahead of a run) and the threads of
// the process's table: each uses what the other opened, and nothing is closed in the wrong
// table. The process's table is counted in /proc.
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

namespace platform = trawlet::platform;
using trawlet::testing::TempTree;

std::size_t processDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

HANDLE openForReading(const std::string& path) {
    return platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string readAll(HANDLE file) {
    std::string read;
    char block[64];
    DWORD got = 0;
    while (platform::ReadFile(file, block, sizeof block, &got, nullptr) && got > 0)
        read.append(block, got);
    return read;
}

TEST(OwnDescriptors, EachTableUsesTheOthersFilesAndFoldersAndClosesNoneOfThemInTheWrongOne) {
    TempTree tree;
    tree.add("a.txt", "alpha").add("b.txt", "beta");
    // The first such thread opens what the layer keeps open for good (the process's own
    // descriptor, to copy from).
    std::thread([] { platform::openOnOwnDescriptors(); }).join();

    // The thread makes its table first: what the process opens after that, it has not.
    std::promise<bool> made;
    std::promise<void> opened;
    bool closedTheirs = false;
    std::string mine, fromTheirs;
    std::size_t whileOpen = 0;
    std::shared_ptr<const platform::HeldFolder> held;
    HANDLE theirs = INVALID_HANDLE_VALUE;
    std::thread thread([&] {
        const bool own = platform::openOnOwnDescriptors();
        made.set_value(own);
        if (!own) return;
        opened.get_future().wait();
        HANDLE file = platform::openFileIn(held.get(), tree.path("a.txt").c_str(), false);
        if (file == INVALID_HANDLE_VALUE) return;
        mine = readAll(file);
        whileOpen = processDescriptors();
        platform::CloseHandle(file);
        fromTheirs = readAll(theirs);
        closedTheirs = platform::CloseHandle(theirs);
    });
    if (!made.get_future().get()) {
        thread.join();
        GTEST_SKIP() << "this system gives a thread no descriptor table of its own";
    }
    platform::WIN32_FIND_DATAA entry;
    HANDLE listing = platform::FindFirstFileA(tree.path("*").c_str(), &entry);
    held = platform::holdListedFolder(listing);
    theirs = openForReading(tree.path("b.txt"));
    // The folder lent is the one listed, whatever its name leads to by now.
    const std::string moved = tree.root() + ".listed";
    std::filesystem::rename(tree.root(), moved);
    tree.add("a.txt", "another folder's");
    const std::size_t before = processDescriptors();
    opened.set_value();
    thread.join();
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(held);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);

    EXPECT_EQ(mine, "alpha");
    // Counted on that thread, whose look at /proc is no descriptor of the process's either.
    EXPECT_EQ(whileOpen + 1, before) << "the thread's own file is not the process's";
    EXPECT_EQ(fromTheirs, "beta");
    EXPECT_TRUE(closedTheirs);
    EXPECT_EQ(processDescriptors(), before) << "closed only by a thread of the process's table";
    platform::closeLeftDescriptors();
    EXPECT_EQ(processDescriptors(), before - 1);

    // The folder's last holder on a thread of its own table.
    platform::FindClose(listing);
    const std::size_t heldOnly = processDescriptors();
    std::thread([&] {
        platform::openOnOwnDescriptors();
        held.reset();
    }).join();
    EXPECT_EQ(processDescriptors(), heldOnly);
    platform::closeLeftDescriptors();
    EXPECT_EQ(processDescriptors(), heldOnly - 1);
    std::filesystem::remove_all(moved);
}

}  // namespace
