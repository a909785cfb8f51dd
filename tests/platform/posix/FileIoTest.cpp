/*
 * Exercises the platform layer's Win32-style file calls on a POSIX system: opening, reading,
 * asking type and identity, closing. The tests build their files in a TempTree, or in a
 * FailingMount where reads have to fail, and compare results and GetLastError codes with fixed
 * expectations. Two tests go from a folder listing through holdListedFolder to openFileIn, which
 * is told what the listing said of the file. Standard input and the descriptor limit belong to the
 * whole process, so the tests that change them put them back. Tests that need ordinary
 * permissions, a mount or a listing that names regular files skip themselves without it.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FailingMount.h"
#include "platform/Folders.h"
#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::FailingMount;
using trawlet::testing::TempTree;

// OPEN_EXISTING never creates a file, so a missing name stays an error. The caller closes the
// handle.
HANDLE openForReading(const std::string& path) {
    return trawlet::platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The code GetLastError gives after a failed open, or 0 when the open succeeded.
DWORD openError(const std::string& path) {
    HANDLE file = openForReading(path);
    // The code is fetched before any other platform call can replace it.
    if (file == INVALID_HANDLE_VALUE) return trawlet::platform::GetLastError();
    trawlet::platform::CloseHandle(file);
    return 0;
}

// The file is no multiple of the block size, so the last read with data is a short one: 200000 = 3
// * 65536 + 3392.
TEST(FileIo, ReadsLargeBlocksToTheEnd) {
    TempTree tree;
    std::string content(200000, '\0');
    // Since 7 is odd, every run of 256 bytes holds each byte value once, zeros and line ends among
    // them: a read that treats any of them specially changes the text.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    tree.add("big.bin", content);
    HANDLE file = openForReading(tree.path("big.bin"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string read;
    std::vector<char> block(65536);
    std::vector<DWORD> counts;
    for (;;) {
        // A value no read here can give, so a count that ReadFile leaves unwritten shows up in the
        // list.
        DWORD got = 12345;
        ASSERT_TRUE(trawlet::platform::ReadFile(file, block.data(),
                                                static_cast<DWORD>(block.size()), &got, nullptr));
        // Stored before the test for the end, so the closing 0 is part of the expected list: the
        // end of the file is a successful read of no bytes.
        counts.push_back(got);
        if (got == 0) break;
        read.append(block.data(), got);
    }
    EXPECT_EQ(read, content);
    EXPECT_EQ(counts, (std::vector<DWORD>{65536, 65536, 65536, 3392, 0}));
    EXPECT_TRUE(trawlet::platform::CloseHandle(file));
}

// One read of 1 MiB would take the whole file of 300000 bytes, so each read here runs into the
// failing offset. With failAt 1000 the first read delivers 1000 bytes and fails all the same; the
// second starts at the failing offset and delivers none.
TEST(FileIo, AReadThatFailsAfterSomeBytesCountsThemAndStillFails) {
    const std::string content(300000, 'x');
    const struct {
        const char* name;
        std::size_t failAt;
        std::vector<DWORD> counts;  // of each read of 1 MiB, every one of them failing
    } kCases[] = {
        {"at the first byte", 0, {0, 0}},
        {"after a few bytes", 1000, {1000, 0}},
        {"after the first large block", 128 * 1024, {128 * 1024, 0}},
    };
    FailingMount fs;
    // The files are named by their index in kCases, f0 to f2, and the second loop finds them by
    // the same names. They are all added before the mount.
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        fs.add("f" + std::to_string(i), content, kCases[i].failAt);
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        HANDLE file = openForReading(fs.path("f" + std::to_string(i)));
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::vector<DWORD> counts;
        // The number of expected counts sets the number of reads; the second shows that the error
        // stays and is not taken for the end of the file.
        for (std::size_t read = 0; read < kCases[i].counts.size(); ++read) {
            DWORD got = 12345;
            // Cleared so that the code checked below can only come from this read.
            trawlet::platform::SetLastError(0);
            EXPECT_FALSE(trawlet::platform::ReadFile(
                file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr));
            EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_IO_DEVICE);
            counts.push_back(got);
        }
        EXPECT_EQ(counts, kCases[i].counts);
        EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    }
}

TEST(FileIo, TheTypeOfWhatAHandleReads) {
    TempTree tree;
    tree.add("file", "x");
    // The test keeps no writer on the FIFO, so an open that waited for one would hang the test
    // here.
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", tree.path("zero").c_str()), 0);
    ASSERT_EQ(::symlink(tree.path("file").c_str(), tree.path("link").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self/status", tree.path("proc").c_str()), 0);
    // A socket refuses to be opened for reading; its handle only tells what it is.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree.path("socket");
    // Strictly less, because the path needs a terminating zero: the copy below writes none, and
    // the zeroed address supplies it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the socket's name in the folder, and the name stays after the descriptor is
    // closed. Nothing listens on it.
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socketFd);
    const struct {
        const char* name;
        std::string path;
        DWORD type;
    } kCases[] = {
        {"regular file", tree.path("file"), FILE_TYPE_DISK},
        {"link to a regular file", tree.path("link"), FILE_TYPE_DISK},
        {"FIFO", tree.path("fifo"), FILE_TYPE_PIPE},
        {"link to a character device", tree.path("zero"), FILE_TYPE_CHAR},
        {"socket", socketPath, FILE_TYPE_PIPE},
        // Its kernel file system is no disk: nothing is ever read from it as a file.
        {"link to a proc file", tree.path("proc"), FILE_TYPE_UNKNOWN},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HANDLE file = openForReading(c.path);
        // Even the socket must give a handle, though it cannot be read.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(trawlet::platform::GetFileType(file), c.type);
        EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    }
    // FILE_TYPE_UNKNOWN is also the answer for the proc file above, so a bad handle is told from
    // it by the error code.
    trawlet::platform::SetLastError(0);
    EXPECT_EQ(trawlet::platform::GetFileType(INVALID_HANDLE_VALUE), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(FileIo, TheVolumeAndIndexTellTheSameFileUnderEveryName) {
    TempTree tree;
    // Both files have the same content and size, so only their identity can tell them apart.
    tree.add("a", "12345").add("other", "12345");
    ASSERT_EQ(::link(tree.path("a").c_str(), tree.path("hard").c_str()), 0);
    // The index and volume of each name, as one text: "index@volume".
    const auto identity = [](HANDLE file) {
        // The 64-bit index comes in two halves of 32 bits, joined with the high one on top. A
        // failed call gives "none" for every file, which the comparison with "other" below would
        // then reveal.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!trawlet::platform::GetFileInformationByHandle(file, &info)) return std::string("none");
        return std::to_string(std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) + "@" +
               std::to_string(info.dwVolumeSerialNumber);
    };
    const auto of = [&](const std::string& path) {
        // The handle is closed before the next name is opened, so the two identities are compared
        // without both files being open.
        HANDLE file = openForReading(path);
        const std::string id = identity(file);
        trawlet::platform::CloseHandle(file);
        return id;
    };
    EXPECT_EQ(of(tree.path("hard")), of(tree.path("a")));
    EXPECT_NE(of(tree.path("other")), of(tree.path("a")));

    struct stat st;
    ASSERT_EQ(::stat(tree.path("a").c_str(), &st), 0);
    HANDLE file = openForReading(tree.path("a"));
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(trawlet::platform::GetFileInformationByHandle(file, &info));
    // The index is the inode number itself, not merely something unique.
    EXPECT_EQ(std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, st.st_ino);
    EXPECT_EQ(info.nFileSizeLow, 5u);
    // The names "a" and "hard" both count.
    EXPECT_EQ(info.nNumberOfLinks, 2u);
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    trawlet::platform::CloseHandle(file);

    // A standard stream is asked the same way: here standard input, sent to the file.
    const int saved = ::dup(STDIN_FILENO);
    // Opened under the second name and compared with the first, so the identity has to come from
    // the file and not from its path.
    const int fd = ::open(tree.path("hard").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    // Asked while standard input is still redirected; the result is checked only after the old one
    // is back, so a mismatch leaves nothing changed for later tests.
    const std::string input = identity(trawlet::platform::GetStdHandle(STD_INPUT_HANDLE));
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    EXPECT_EQ(input, of(tree.path("a")));
}

// A missing folder on the way gives the same code as a missing file, since the system reports
// ENOENT for both; a file used as a folder is ENOTDIR and has its own. The name of 300 letters is
// over the usual limit of 255 bytes for one name.
TEST(FileIo, OpenFailuresGiveTheirCodes) {
    TempTree tree;
    tree.add("file", "x").addFolder("folder");
    ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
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
    // openError gives 0 for a file that opens, which is how the FIFO's row states success. A
    // blocking open would never return from that row.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openError(c.path), c.code);
    }
}

TEST(FileIo, Unprivileged_NoReadPermissionIsAccessDenied) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    TempTree tree;
    // The two files fail for different reasons: "secret" is left with write permission alone,
    // while "inside" keeps its own permissions and is out of reach because its folder has none.
    tree.add("secret", "x").add("closed/inside", "x");
    ::chmod(tree.path("secret").c_str(), 0200);
    ::chmod(tree.path("closed").c_str(), 0);
    EXPECT_EQ(openError(tree.path("secret")), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openError(tree.path("closed/inside")), ERROR_ACCESS_DENIED);
    trawlet::platform::WIN32_FIND_DATAA data;
    // Listing the closed folder must report the refusal too, and not look like a folder without
    // entries.
    EXPECT_EQ(trawlet::platform::FindFirstFileA(tree.path("closed/*").c_str(), &data),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_ACCESS_DENIED);
}

// A search reads every file of a tree; their access times are not its to move.
TEST(FileIo, ReadingLeavesTheAccessTime) {
    TempTree tree;
    tree.add("file", "abc");
    // Two days back: a relatime mount would move a time older than a day at the next read.
    const struct timespec times[2] = {{::time(nullptr) - 2 * 86400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("file").c_str(), times, 0), 0);
    HANDLE file = openForReading(tree.path("file"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[8];
    // The buffer has room for 8 bytes and the file holds 3, so the count shows that data was
    // really read; a read of nothing would prove little about the access time.
    DWORD got = 0;
    EXPECT_TRUE(trawlet::platform::ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 3u);
    EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    struct stat st;
    ASSERT_EQ(::stat(tree.path("file").c_str(), &st), 0);
    // The whole seconds are enough: an update would move the time by two days.
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
}

// Only a file's owner may keep its access time: another's file opens all the same, at
// the first attempt and after it.
TEST(FileIo, Unprivileged_AnotherUsersFileOpensAsEver) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    struct stat st;
    ASSERT_EQ(::stat("/etc/passwd", &st), 0);
    // The test rests on this: with a file of the user's own it would pass without showing
    // anything.
    ASSERT_NE(st.st_uid, ::geteuid());
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file = openForReading("/etc/passwd");
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << trawlet::platform::GetLastError();
        char buffer[16];
        DWORD got = 0;
        EXPECT_TRUE(trawlet::platform::ReadFile(file, buffer, sizeof buffer, &got, nullptr));
        EXPECT_GT(got, 0u);
        EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    }
}

// A walk's closed files may keep their descriptors a little longer; an open that finds
// none free must not fail for that.
TEST(FileIo, FilesOfAFolderOpenOneAfterAnotherNearTheDescriptorLimit) {
    TempTree tree;
    // The names run from f100 to f139, all beginning with the letter that the loop below picks
    // them by.
    for (int i = 0; i < 40; ++i) tree.add("f" + std::to_string(100 + i), "x");
    // The count includes the descriptor that the iterator itself holds on /proc/self/fd, which is
    // free again after the loop.
    std::size_t open = 0;
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
        ++open;
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // Restores the limit on every way out, including an ASSERT that returns early. It is declared
    // after the tree and so destroyed before it: the tree's removal runs under the old limit
    // again.
    struct Restore {
        const struct rlimit& limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{old};
    // Room for the listing's folder and a few more, not for a batch of closed files.
    struct rlimit low = old;
    // The limit bounds descriptor numbers, not how many are open. With 0, 1 and 2 in use the count
    // is 4 and the limit 8, which leaves 3 to 7 for the listing, the held folder and the files.
    // Only the soft limit is lowered, so raising it back needs no privilege.
    low.rlim_cur = open + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Each taken for a regular file on its listing's word, as the walk ahead opens them:
    // read by offset, and closed together a little later.
    trawlet::platform::ListedEntry entry;
    HANDLE find = trawlet::platform::listFolder(tree.path("*").c_str(), {}, entry);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // Kept for the whole loop, as each file is opened through it.
    const auto folder = trawlet::platform::holdListedFolder(find);
    int opened = 0;
    // listFolder has already filled in the first entry, so the body comes before the first
    // nextListed.
    do {
        // Passes over the two dots.
        if (entry.cFileName[0] != 'f') continue;
        HANDLE file = trawlet::platform::openFileIn(
            folder.get(), tree.path(entry.cFileName).c_str(), entry.regularByListing);
        ASSERT_NE(file, INVALID_HANDLE_VALUE)
            << entry.cFileName << ": " << trawlet::platform::GetLastError();
        char byte;
        DWORD got = 0;
        EXPECT_TRUE(trawlet::platform::ReadFile(file, &byte, 1, &got, nullptr));
        EXPECT_EQ(got, 1u);
        EXPECT_TRUE(trawlet::platform::CloseHandle(file));
        ++opened;
    } while (trawlet::platform::nextListed(find, entry));
    EXPECT_TRUE(trawlet::platform::FindClose(find));
    // Also shows that the listing ran to its end under the low limit.
    EXPECT_EQ(opened, 40);
}

// A file opened on its listing's word (openFileIn with regularByListing) is still judged
// by what opens: whatever took its name since the listing is read as a search reads what
// CreateFileA opens (only a disk file, to its end), never followed blindly and never waited
// on.
TEST(FileIo, AFileTakenForRegularOnItsListingsWordIsJudgedByWhatOpens) {
    using Swap = std::function<void(const std::string& path, TempTree& tree)>;
    // Each swap runs between the listing and the open. An ASSERT inside one leaves only that
    // lambda, so the case goes on and the comparison at its end still runs.
    const struct {
        const char* name;
        Swap swap;
        // The error numbers are ERROR_FILE_NOT_FOUND (2) and ERROR_ACCESS_DENIED (5), the codes a
        // plain open gives for a missing file and for a folder.
        const char* read;  // the bytes read (none of what is no disk file), or "error N"
    } kCases[] = {
        {"still the file", [](const std::string&, TempTree&) {}, "dog"},
        {"rewritten", [](const std::string&, TempTree& tree) { tree.add("f", "cat and dog"); },
         "cat and dog"},
        {"removed", [](const std::string& path, TempTree&) { std::filesystem::remove(path); },
         "error 2"},
        {"a FIFO now",
         [](const std::string& path, TempTree&) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         ""},
        {"a folder now",
         [](const std::string& path, TempTree&) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "error 5"},
        {"a link to another file now",
         [](const std::string& path, TempTree& tree) {
             tree.add("other", "elsewhere");
             std::filesystem::remove(path);
             // A relative target is resolved from the folder that holds the link, so this names
             // the file just added beside it.
             std::filesystem::create_symlink("other", path);
         },
         "elsewhere"},
        {"a link to a kernel file now",
         [](const std::string& path, TempTree&) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/proc/self/status", path);
         },
         ""},
        {"a link to a FIFO now",
         [](const std::string& path, TempTree& tree) {
             ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0600), 0);
             std::filesystem::remove(path);
             std::filesystem::create_symlink("pipe", path);
         },
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // Three bytes at the time of the listing; the rewritten file has eleven, so a read bounded
        // by the listed size would stop at "cat".
        tree.add("f", "dog");
        trawlet::platform::ListedEntry entry;
        HANDLE find = trawlet::platform::listFolder(tree.path("f*").c_str(), {}, entry);
        ASSERT_NE(find, INVALID_HANDLE_VALUE);
        // Without the listing's word there is nothing to test, and the skip ends the whole test,
        // not just this case.
        if (!entry.regularByListing) {
            trawlet::platform::FindClose(find);
            GTEST_SKIP() << "this file system's listings do not vouch for regular files";
        }
        // The folder is held before the listing is closed, and has to stay usable after that.
        const auto folder = trawlet::platform::holdListedFolder(find);
        trawlet::platform::FindClose(find);
        ASSERT_TRUE(folder);
        c.swap(tree.path("f"), tree);
        // The last argument repeats what the listing said, although the swap may have made it
        // untrue by now.
        HANDLE file = trawlet::platform::openFileIn(folder.get(), tree.path("f").c_str(), true);
        std::string read;
        if (file == INVALID_HANDLE_VALUE)
            read = "error " + std::to_string(trawlet::platform::GetLastError());
        // As large as the search's reads: a kernel file ends within it.
        std::vector<char> block(64 * 1024);
        DWORD got = 0;
        // Anything else that opened is not read at all, so `read` stays empty for the FIFO and the
        // kernel file. Reading the latter would give text and fail the comparison.
        const bool diskFile =
            file != INVALID_HANDLE_VALUE && trawlet::platform::GetFileType(file) == FILE_TYPE_DISK;
        // The condition does not change inside the loop; it ends by the breaks, at an error or at
        // a count of 0.
        while (diskFile) {
            if (!trawlet::platform::ReadFile(file, block.data(), static_cast<DWORD>(block.size()),
                                             &got, nullptr)) {
                read = "error " + std::to_string(trawlet::platform::GetLastError());
                break;
            }
            if (got == 0) break;
            read.append(block.data(), got);
        }
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(trawlet::platform::CloseHandle(file));
        }
        EXPECT_EQ(read, c.read);
    }
}

TEST(FileIo, HandlesAreCheckedNotTrusted) {
    TempTree tree;
    tree.add("file", "abc");
    HANDLE file = openForReading(tree.path("file"));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The refused call must also leave the file open: the CloseHandle below still has to succeed.
    EXPECT_FALSE(trawlet::platform::FindClose(file));  // a file is not a listing
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(trawlet::platform::CloseHandle(file));
    char buffer[4];
    // A handle already closed, the invalid value and null must all be refused alike. No file is
    // opened in between, so nothing new can have taken the closed handle's place.
    for (HANDLE bad : {file, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
        trawlet::platform::SetLastError(0);
        EXPECT_FALSE(trawlet::platform::CloseHandle(bad));
        EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
        // The count must be set to 0 even when the read is refused, so a caller that looks only at
        // the count sees no bytes.
        DWORD got = 99;
        EXPECT_FALSE(trawlet::platform::ReadFile(bad, buffer, sizeof buffer, &got, nullptr));
        EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(got, 0u);
    }
}

TEST(FileIo, HandlesOnManyThreadsStayApartAndCloseOnce) {
    // Readers on many threads open and close files at once; each of them gets handles of
    // its own, and of two threads closing the same handle only one succeeds.
    TempTree tree;
    tree.add("file", "abc");
    const std::string path = tree.path("file");
    // Shared by the threads, so it is atomic; the one check on it follows the joins.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            std::vector<HANDLE> open;
            for (int i = 0; i < 500; ++i) {
                open.push_back(openForReading(path));
                // Files are kept open in batches of 40, up to 320 over the 8 threads. 500 is 12 *
                // 40 + 20, so the last index has to flush the remaining 20.
                if (open.size() == 40 || i == 499) {
                    for (HANDLE file : open) {
                        char byte;
                        DWORD got = 0;
                        // The conditions stop at the first that fails, so a handle adds at most
                        // one failure. The close comes last and is itself part of the check.
                        if (file == INVALID_HANDLE_VALUE ||
                            !trawlet::platform::ReadFile(file, &byte, 1, &got, nullptr) ||
                            got != 1 || byte != 'a' || !trawlet::platform::CloseHandle(file))
                            ++failures;
                    }
                    open.clear();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);

    // Two threads race to close one handle. A sum of 2 would mean that both were told they closed
    // it, 0 that neither was; many rounds give the race a chance to show.
    for (int round = 0; round < 200; ++round) {
        HANDLE file = openForReading(path);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        std::atomic<int> closed{0};
        std::thread other([&] { closed += trawlet::platform::CloseHandle(file) ? 1 : 0; });
        closed += trawlet::platform::CloseHandle(file) ? 1 : 0;
        // The other thread uses `file` and `closed` by reference, so it has to end before the sum
        // is read and before they go out of scope.
        other.join();
        EXPECT_EQ(closed, 1) << "round " << round;
    }
}

TEST(FileIo, WritingIsRefused) {
    TempTree tree;
    tree.add("file", "abc");
    // The file exists and can be read, so the refusal can only come from the access asked for. The
    // request is refused as a whole and not cut down to its reading part.
    EXPECT_EQ(trawlet::platform::CreateFileA(tree.path("file").c_str(), GENERIC_READ | 0x40000000u,
                                             0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
