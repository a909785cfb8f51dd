// A line of hundreds of megabytes, on one thread and with readers ahead: Stop ends the run
// after a few blocks' worth of reading, and options changed inside the line apply from the
// next line on. The reading is counted in /proc (rchar), never timed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::RunOptions;
using trawlet::search::runSearch;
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
        EXPECT_LT(read, size / 8);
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
