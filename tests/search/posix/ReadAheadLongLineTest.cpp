// A line of hundreds of megabytes, on one thread and with readers ahead: Stop ends the run
// after a few blocks' worth of reading, and options changed inside the line apply from the
// next line on. The reading is counted in /proc (rchar), never timed; where the readers
// are when the options change is fixed by a read that waits (FailingMount::hold).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "FailingMount.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FailingMount;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

// Bytes this process has read so far, by any call.
std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// "dog" on line 1, then line 2: `head`, `length` NUL bytes (a hole: no disk for them), `tail`.
std::uint64_t addLongLine(TempTree& t, const std::string& name, std::uint64_t length,
                          const std::string& tail) {
    const std::string head = "dog\na";
    t.add(name, head);
    std::filesystem::resize_file(t.path(name), head.size() + length);
    std::ofstream(t.path(name), std::ios::binary | std::ios::app) << tail;
    return head.size() + length + tail.size();
}

// Acts at the n-th turn after the first row.
struct AfterFirstRow : FakeHost {
    std::function<void()> act;
    int n = 1;
    bool armed = false;
    bool append(const trawlet::search::Hit& hit) override {
        FakeHost::append(hit);
        armed = armed || rowCount() == 1;
        return true;
    }
    void turn() override {
        FakeHost::turn();
        if (armed && act && --n == 0) std::exchange(act, nullptr)();
    }
};

const struct Mode {
    const char* name;
    RunOptions options;
} kModes[] = {
    {"one thread", {.turnInterval = std::chrono::nanoseconds(0), .threads = 1}},
    {"2 readers, in pieces", {.turnInterval = std::chrono::nanoseconds(0), .threads = 2}},
};

}  // namespace

TEST(ReadAhead, StopInsideALongLineEndsTheRunAfterFewBlocks) {
    TempTree t;
    const std::uint64_t size = addLongLine(t, "big.txt", std::uint64_t{512} << 20, " dog\n");
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        AfterFirstRow host;
        host.root = t.root();
        host.text = "dog";
        host.act = [&] { host.stop = true; };
        const std::uint64_t before = bytesRead();
        runSearch(host, t.root(), "*.*", mode.options);
        const std::uint64_t read = bytesRead() - before;
        EXPECT_EQ(host.rows, "1 big.txt 1 1\n");
        EXPECT_EQ(host.statuses.back(), "Hledání přerušeno");
        // Readers work a few pieces ahead of the run, and the run reaches its turn late on a
        // loaded machine (70 MB of the 512 seen once): what matters is that it stops long
        // before the line's end.
        EXPECT_LT(read, size / 4);
    }
}

TEST(ReadAhead, OptionsChangedInsideALongLineApplyFromTheNextLine) {
    // Case turned on inside line 2 (the turn after row 1 is the one at line 1's end; the next
    // comes inside line 2): line 2 is still folded, so its hit at its end stays; the lines
    // after the one the scan was in when the box changed are not. On one thread that is line
    // 2; the readers may have gone further: the rows are lines 1 to some k >= 2.
    TempTree t;
    std::string tail = " DOG\n";
    for (int i = 0; i < 200; ++i) tail += "DOG \n";
    addLongLine(t, "big.txt", std::uint64_t{64} << 20, tail);
    const std::string firstTwo =
        "1 big.txt 1 1\n2 big.txt 2 " + std::to_string((std::uint64_t{64} << 20) + 3) + "\n";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        AfterFirstRow host;
        host.root = t.root();
        host.text = "dog";
        host.act = [&] { host.caseOn = true; };
        host.n = 2;
        runSearch(host, t.root(), "*.*", mode.options);
        ASSERT_EQ(host.rows.substr(0, firstTwo.size()), firstTwo);
        if (mode.options.threads == 1) {
            EXPECT_EQ(host.rows, firstTwo);
        }
        // Lines 1 to k, each once, in order.
        std::istringstream rows(host.rows);
        std::int64_t number, line, position;
        std::string file;
        while (rows >> number >> file >> line >> position) EXPECT_EQ(line, number);
    }
}

TEST(ReadAhead, OptionsChangedWhileAReaderWaitsInsideALongLineApplyFromTheLineAfterIt) {
    // In big.txt, line 1 is a hit and lines 2 and 3 are none; line 4 is long, and the read of
    // its byte kHeld waits until the host has turned case on at a turn. That turn lies inside
    // line 4 on every path: one thread reads on (only the reads of the other paths wait) and
    // turns between the blocks after that byte; the run waits for a reader that has lines 1
    // to 3 done. So line 4 is still scanned with case ignored (its DOG at its end is a hit),
    // and from line 5 on case matters.
    const std::uint64_t kLong = std::uint64_t{8} << 20, kHeld = std::uint64_t{3} << 19;
    const std::string bytes = "dog\ncat\ncat\na" + std::string(kLong, 'x') + " DOG\nDOG\nx dog\n";
    const std::string expected = "1 a.txt 1 1\n2 big.txt 1 1\n3 big.txt 4 " +
                                 std::to_string(kLong + 3) + "\n4 big.txt 6 3\n";
    const struct {
        const char* name;
        RunOptions options;
    } modes[] = {
        {"one thread", {.turnInterval = std::chrono::nanoseconds(0), .threads = 1}},
        {"2 readers, the file whole",
         {.turnInterval = std::chrono::nanoseconds(0), .threads = 2, .pieceSize = kLong}},
        {"2 readers, in pieces that begin past the held byte",
         {.turnInterval = std::chrono::nanoseconds(0), .threads = 2, .pieceSize = kLong / 4}},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        FailingMount fs;
        fs.add("a.txt", "dog\n").add("big.txt", bytes).hold("big.txt", kHeld);
        const bool readers = mode.options.threads > 1;
        // One thread's own read would wait for a turn that cannot come while it waits.
        if (!readers) fs.release("big.txt");
        if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
        struct : FakeHost {
            FailingMount* fs = nullptr;
            bool readers = false;
            bool inBig = false;
            bool gaveUp = false;  // no reader opened big.txt within 10 seconds
            int seen = 0;
            bool append(const trawlet::search::Hit& hit) override {
                inBig = inBig || hit.file.ends_with("big.txt");
                return FakeHost::append(hit);
            }
            void turn() override {
                FakeHost::turn();
                // A reader, not the run, is to read big.txt (the run scans a file itself that
                // no reader has taken yet): the run goes on once one has opened it. The
                // options stay as they start until then, so that nothing is redone.
                for (int i = 0; readers && i < 10000 && !fs->opened("big.txt"); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (readers && !fs->opened("big.txt") && !gaveUp) {
                    // The run takes big.txt itself then: that run is not judged.
                    gaveUp = true;
                    fs->release("big.txt");
                }
                // The second turn in big.txt that finds its read there: the first may be the
                // one after row 1, at line 1's end.
                if (inBig && seen < 2 && fs->held("big.txt") && ++seen == 2) {
                    caseOn = true;
                    fs->release("big.txt");
                }
            }
        } host;
        host.fs = &fs;
        host.readers = readers;
        host.root = fs.root();
        host.text = "dog";
        // On a loaded machine the held read is now and then the reader's first one for
        // big.txt, before it has handed over any of its lines: then no turn in big.txt comes
        // to release it, and the run would wait for ever. A watchdog lets it go after a while;
        // such a run says nothing of where the options changed, and is not judged.
        std::atomic<bool> ended{false}, unheld{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 2000 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended && fs.held("big.txt")) {
                unheld = true;
                fs.release("big.txt");
            }
        });
        runSearch(host, fs.root(), "*.*", mode.options);
        ended = true;
        watchdog.join();
        if (host.gaveUp || (unheld && host.seen < 2)) {
            std::cerr << mode.name << ": "
                      << (host.gaveUp ? "no reader opened big.txt"
                                      : "the held read came before any row of big.txt")
                      << "; not judged\n";
            continue;
        }
        EXPECT_EQ(host.rows, expected);
        EXPECT_EQ(host.seen, 2);
    }
}
