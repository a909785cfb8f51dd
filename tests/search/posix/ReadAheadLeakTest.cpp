// The run with workers reading ahead leaves nothing behind: however it ends, no worker
// thread runs and no file or folder stays open after it returns. Counted in /proc.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

// The threads or the open descriptors of this process, as /proc lists them.
std::size_t entriesOf(const char* folder) {
    std::error_code ignored;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, ignored), end; it != end;
         it.increment(ignored))
        ++count;
    return count;
}

// Threads of this process; a joined thread leaves the list a moment after its join.
std::size_t threadsAfterSettling(std::size_t expected) {
    std::size_t now = entriesOf("/proc/self/task");
    for (int i = 0; i < 500 && now != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        now = entriesOf("/proc/self/task");
    }
    return now;
}

}  // namespace

TEST(ReadAhead, NoThreadRunsAndNoFileStaysOpenAfterTheRun) {
    TempTree t;
    for (int i = 0; i < 400; ++i)
        t.add("d" + std::to_string(i % 8) + "/" + std::to_string(i) + ".txt", "dog\ndog\n");
    // Counted after a first run: whatever the libraries start or open once for good (a
    // sanitizer's own thread) is there by then. Its threads are given the moment they take
    // to leave the list (a thread with files of its own closes them as it goes).
    const std::size_t before = entriesOf("/proc/self/task");
    FakeHost first;
    first.text = "dog";
    runSearch(first, t.root(), "*.*", RunOptions{.threads = 6});
    const std::size_t threads = threadsAfterSettling(before);
    const std::size_t files = entriesOf("/proc/self/fd");
    const struct {
        const char* name;
        std::function<void(FakeHost&)> arrange;
    } kEnds[] = {
        {"completed", [](FakeHost&) {}},
        {"stopped", [](FakeHost& h) { h.onResult = [&h](std::int64_t) { h.stop = true; }; }},
        {"failed",
         [&t](FakeHost& h) {
             h.onResult = [&t](std::int64_t row) {
                 // Later files are opened after they went: the run ends with that error.
                 if (row == 1) std::filesystem::remove_all(t.path("d7"));
             };
         }},
        {"left by the host's own exception",
         [](FakeHost& h) {
             h.onResult = [](std::int64_t row) {
                 if (row == 30) throw std::runtime_error("the host gave up");
             };
         }},
    };
    // One thread closes the files of a folder together, by the time its listing closes.
    for (const unsigned readers : {6u, 1u}) {
        for (const auto& end : kEnds) {
            SCOPED_TRACE(std::string(end.name) + ", threads " + std::to_string(readers));
            FakeHost host;
            host.text = "dog";
            host.subfoldersOn = true;
            end.arrange(host);
            t.add("d7/7.txt", "dog\n");
            try {
                runSearch(host, t.root(), "*.*", RunOptions{.threads = readers});
            } catch (const std::exception&) {
            }
            EXPECT_EQ(entriesOf("/proc/self/fd"), files);
            EXPECT_EQ(threadsAfterSettling(threads), threads);
        }
    }
}
