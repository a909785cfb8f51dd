// What a listed file became between its listing and its open, with one thread and with
// readers ahead of the run. The entry is replaced while its folder's listing is being read,
// after its own entry was, so that every way of opening it meets the new one: the look of
// a reader, and the open of a file taken for regular on its listing's word.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/posix/ListingHooks.h"
#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::EInOutError;
using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

namespace fs = std::filesystem;

// The search text; the pseudo files below hold it, so that reading one would show as rows.
constexpr const char* kText = "n";

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sysfs file that holds the search text; empty where there is none.
std::string sysfsFileWithTheText() {
    for (const char* path :
         {"/sys/class/net/lo/operstate", "/sys/kernel/mm/transparent_hugepage/enabled"})
        if (contentOf(path).find(kText) != std::string::npos) return path;
    return {};
}

// Each makes the entry at `path` anew; an empty answer when it did, else why it could not.
using Replace = std::function<std::string(const std::string& path)>;

// `withText`: the target must hold the search text (an endless device is never read).
Replace linkTo(std::string target, bool withText = true) {
    return [target, withText](const std::string& path) -> std::string {
        if (target.empty()) return "no such file here";
        if (withText && contentOf(target).find(kText) == std::string::npos)
            return target + " lacks the text";
        fs::remove(path);
        fs::create_symlink(target, path);
        return {};
    };
}

std::string socketAt(const std::string& path) {
    fs::remove(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return "the path is too long for a socket";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const std::string why = bound ? "" : std::string("cannot bind a socket: ") + strerror(errno);
    if (fd >= 0) ::close(fd);  // the socket's entry stays, and opening it still fails
    return why;
}

std::string deviceNodeAt(const std::string& path) {
    if (::geteuid() != 0) return "needs root";
    fs::remove(path);
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)  // as /dev/zero: endless
        return std::string("cannot make a device node: ") + strerror(errno);
    return {};
}

// Replaces the entry once, on the thread that reads its folder, just after its entries.
class SwapWhileListed {
public:
    SwapWhileListed(std::string folder, std::string path, Replace replace) {
        trawlet::platform::posix::setListingProgress(
            [this, folder, path, replace](std::string_view listed, std::size_t,
                                          const std::atomic<bool>*) {
                if (listed == folder && !m_done.exchange(true)) m_why = replace(path);
            });
    }
    ~SwapWhileListed() { trawlet::platform::posix::setListingProgress(nullptr); }
    SwapWhileListed(const SwapWhileListed&) = delete;
    SwapWhileListed& operator=(const SwapWhileListed&) = delete;

    // Read after the run, which the listing is part of.
    bool done() const { return m_done; }
    const std::string& why() const { return m_why; }

private:
    std::atomic<bool> m_done{false};
    std::string m_why;
};

}  // namespace

TEST(SwappedEntry, WhatIsNoLongerARegularFileIsPassedOverAndWhatIsStillOneIsRead) {
    const std::string passedOver = "1 a.txt 1 1\n2 c.txt 1 1\n";
    const struct {
        const char* name;
        Replace replace;
        std::string rows;
        const char* error;  // null when the run completes
    } kCases[] = {
        {"a link to a proc file", linkTo("/proc/self/status"), passedOver, nullptr},
        {"a link to a sysfs file", linkTo(sysfsFileWithTheText()), passedOver, nullptr},
        {"a socket", socketAt, passedOver, nullptr},
        {"a FIFO",
         [](const std::string& p) {
             fs::remove(p);
             return ::mkfifo(p.c_str(), 0600) == 0 ? "" : std::string("cannot make a FIFO");
         },
         passedOver, nullptr},
        {"a link to a device", linkTo("/dev/zero", false), passedOver, nullptr},
        {"a device", deviceNodeAt, passedOver, nullptr},
        // Refused as the open of a folder is on every system.
        {"a folder",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
             return std::string();
         },
         "1 a.txt 1 1\n", "File access denied"},
        {"gone",
         [](const std::string& p) {
             fs::remove(p);
             return std::string();
         },
         "1 a.txt 1 1\n", "File not found"},
        // More than one read block, so that a read that stopped at the listed size would lose
        // the hit.
        {"grown",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary | std::ios::app)
                 << std::string(3 << 20, 'y') << "\nn\n";
             return std::string();
         },
         "1 a.txt 1 1\n2 b.txt 3 1\n3 c.txt 1 1\n", nullptr},
    };
    std::string skipped;
    for (const auto& c : kCases) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", readers"));
            TempTree tree;
            tree.add("a.txt", "n\n").add("b.txt", "b\n").add("c.txt", "n\n");
            FakeHost host;
            host.root = tree.root();
            host.text = kText;
            SwapWhileListed swap(tree.root(), tree.path("b.txt"), c.replace);
            std::string error;
            try {
                runSearch(host, tree.root(), "*.*", RunOptions{.threads = threads});
            } catch (const EInOutError& e) {
                error = e.what();
            }
            ASSERT_TRUE(swap.done());
            if (!swap.why().empty()) {
                if (threads == 1) skipped += std::string(c.name) + ": " + swap.why() + "; ";
                continue;
            }
            EXPECT_EQ(host.rows, c.rows);
            EXPECT_EQ(error, c.error ? c.error : "");
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "skipped: " << skipped;
}
