// While the walker thread reads a folder of a hundred thousand entries, the run on the host's
// thread keeps giving turns, and a stop at one of them ends the run without waiting for the
// listing. The walker is held in the middle of that listing until the host has had its turns
// (or has stopped), so that every check is one of counts and order, never of time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/ListingHooks.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

constexpr int kEntries = 100000;
// Turns the host must have had while the walker is held, and the entries read by then.
constexpr int kTurnsWhileHeld = 3;
constexpr std::size_t kHoldAt = 20000;
// Only a bail-out, so that a run that never turns fails instead of hanging; nothing is
// asserted on time.
constexpr auto kBailOut = std::chrono::seconds(60);

// A host whose turns the walker thread can wait for.
class CountingHost : public FakeHost {
public:
    void turn() override {
        FakeHost::turn();
        std::lock_guard lock(mutex);
        ++counted;
        if (stopAtNextTurn) stop = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    int counted = 0;
    bool stopAtNextTurn = false;
};

// Holds the walker in the middle of the `read`-th read (1-based) of `folder`.
struct Hold {
    std::string folder;
    int read = 1;
    bool stop = false;  // press Stop at the next turn, then wait for the listing to give up

    // Filled in on the walker's thread, looked at after the run.
    int reads = 0;
    std::size_t last = 0;  // entries the last batch ended with
    bool held = false;
    bool releasedByTurns = false;
    bool gaveUp = false;
    std::size_t entriesAfterHold = 0;  // the most entries the hook saw after the hold
};

void hookInto(Hold& hold, CountingHost& host) {
    trawlet::platform::posix::setListingProgress([&hold, &host](std::string_view folder,
                                                                std::size_t entries,
                                                                const std::atomic<bool>* cancel) {
        const auto givenUp = [cancel] { return cancel && cancel->load(); };
        if (folder != hold.folder) return;
        // A new read of the folder begins.
        if (hold.reads == 0 || entries <= hold.last) ++hold.reads;
        hold.last = entries;
        if (hold.held) {
            hold.entriesAfterHold = std::max(hold.entriesAfterHold, entries);
            return;
        }
        if (hold.reads != hold.read || entries < kHoldAt) return;
        hold.held = true;
        std::unique_lock lock(host.mutex);
        if (hold.stop) {
            host.stopAtNextTurn = true;
            lock.unlock();
            // The run ends at that turn and lets the walker go: the listing learns it.
            const auto until = std::chrono::steady_clock::now() + kBailOut;
            while (!givenUp() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            hold.gaveUp = givenUp();
            return;
        }
        const int until = host.counted + kTurnsWhileHeld;
        hold.releasedByTurns =
            host.changed.wait_for(lock, kBailOut, [&] { return host.counted >= until; });
    });
}

// The folder: a hundred thousand empty files, one that holds the text, a sub-folder.
void makeBigFolder(TempTree& tree) {
    tree.add("big/hit.txt", "dog\n").add("big/sub/deep.txt", "dog\n");
    for (int i = 0; i < kEntries; ++i) {
        const std::string path = tree.path("big/f" + std::to_string(i) + ".dat");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
    }
}

struct NoProgressHook {
    ~NoProgressHook() { trawlet::platform::posix::setListingProgress(nullptr); }
};

// A turn whenever one is possible: the run waits for the walker at most about 10 ms at a
// time, then gives one.
const RunOptions kEagerTurns{.turnInterval = std::chrono::nanoseconds(0), .threads = 2};

TEST(ReadAheadListing, AHugeFolderNeverHoldsUpTheRun) {
    TempTree tree;
    makeBigFolder(tree);
    if (::testing::Test::HasFatalFailure()) return;
    const NoProgressHook unhook;
    const struct {
        const char* name;
        const char* mask;
        int read;  // of the big folder, held
        const char* rows;
    } kCases[] = {
        // One listing serves both passes.
        {"every entry", "*.*", 1, "1 big/hit.txt 1 1\n2 big/sub/deep.txt 1 1\n"},
        {"the mask's listing", "*.txt", 1, "1 big/hit.txt 1 1\n2 big/sub/deep.txt 1 1\n"},
        // The folder is too fresh for its first read to be taken again: read twice.
        {"the sub-folder listing", "deep.*", 2, "1 big/sub/deep.txt 1 1\n"},
    };
    // A folder changed just now is read afresh by each listing.
    const auto touch = [&tree] {
        tree.add("big/touched", "");
        std::filesystem::remove(tree.path("big/touched"));
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        touch();
        CountingHost host;
        host.root = tree.root();
        host.text = "dog";
        host.subfoldersOn = true;
        Hold hold{.folder = tree.path("big"), .read = c.read};
        hookInto(hold, host);
        runSearch(host, tree.root(), c.mask, kEagerTurns);
        EXPECT_TRUE(hold.held);
        EXPECT_TRUE(hold.releasedByTurns);
        // The listing went on to its end once let go, and the walk with it.
        EXPECT_GE(hold.entriesAfterHold, std::size_t{kEntries});
        EXPECT_EQ(host.rows, c.rows);
        EXPECT_EQ(host.statuses.back(), "Hledání dokončeno");
    }

    // A stop during the listing ends the run without waiting for the listing's end.
    SCOPED_TRACE("stopped");
    touch();
    CountingHost host;
    host.root = tree.root();
    host.text = "dog";
    host.subfoldersOn = true;
    Hold hold{.folder = tree.path("big"), .stop = true};
    hookInto(hold, host);
    runSearch(host, tree.root(), "*.*", kEagerTurns);
    EXPECT_TRUE(hold.held);
    EXPECT_TRUE(hold.gaveUp);
    // Given up at once: not one more batch of entries was read.
    EXPECT_EQ(hold.entriesAfterHold, 0u);
    EXPECT_EQ(host.rows, "");
    EXPECT_EQ(host.statuses.back(), "Hledání přerušeno");
}

}  // namespace
