// How the search reads a file it has listed: a read that fails anywhere in the file ends
// the run after the rows before it, and what is no longer a regular file is passed over.
// Both ways through the scan (every turn, line by line; time-sliced, by blocks).
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

#include "EndlessEntries.h"
#include "FailingMount.h"
#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/System.h"
#include "support/TempTree.h"

using trawlet::search::EInOutError;
using trawlet::search::findtext;
using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::EndlessEntries;
using trawlet::testing::FailingMount;
using trawlet::testing::FakeHost;
using trawlet::testing::kEveryTurn;
using trawlet::testing::SearchWay;
using trawlet::testing::TempTree;

namespace {

const struct Mode {
    const char* name;
    SearchWay options;
} kModes[] = {{"every turn", kEveryTurn}, {"time-sliced", RunOptions{}}};

// Lines of 100 bytes: line k spans [100(k-1), 100k). The text stands at the start of a few
// lines: every 250th and those around the places where the tests make reads fail.
bool holdsText(int k) { return k % 250 == 0 || k == 10 || k == 11 || k == 1310 || k == 1311; }

std::string hundredByteLines(int count) {
    std::string bytes;
    for (int k = 1; k <= count; ++k)
        bytes += (holdsText(k) ? "dog " : "cat ") + std::string(95, 'a' + k % 26) + "\n";
    return bytes;
}

// The rows of `file` up to its line `last`, numbered on from `number`.
std::string rowsOf(const std::string& file, int last, int& number) {
    std::string rows;
    for (int k = 1; k <= last; ++k) {
        if (holdsText(k))
            rows += std::to_string(++number) + " " + file + " " + std::to_string(k) + " 1\n";
    }
    return rows;
}

}  // namespace

TEST(SearchedFile, AReadFailureAnywhereEndsTheScanAfterTheRowsOfTheLinesBefore) {
    const std::string bytes = hundredByteLines(3000);
    const struct {
        const char* name;
        std::size_t failAt;
        int linesRead;  // lines read to their end before the failure
    } kCases[] = {
        {"at the first byte", 0, 0},
        // Line 11 holds the text before the failure but its end lies beyond it.
        {"after a few bytes, inside a line", 1050, 10},
        {"right after a line end", 1000, 10},
        // The first 128 KiB read whole; line 1311 again runs into the failure.
        {"after the first large block", 128 * 1024, 1310},
    };
    FailingMount fs;
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        fs.add("f" + std::to_string(i), bytes, kCases[i].failAt);
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;

    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(kCases[i].name) + ", " + mode.name);
            FakeHost host;
            host.root = fs.root();
            host.text = "dog";
            const std::string name = "f" + std::to_string(i);
            try {
                findtext(host, fs.path(name), mode.options);
                ADD_FAILURE() << "the failure was taken for the end of the file";
            } catch (const EInOutError& e) {
                EXPECT_STREQ(e.what(), "I/O error 1117");
            }
            int number = 0;
            EXPECT_EQ(host.rows, rowsOf(name, kCases[i].linesRead, number));
        }
    }
}

TEST(SearchedFile, AFileFailingMidwayEndsTheRunAfterTheEarlierFilesRows) {
    FailingMount fs;
    fs.add("a.txt", hundredByteLines(20)).add("b.txt", hundredByteLines(3000), 128 * 1024);
    fs.add("c.txt", hundredByteLines(20));
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        FakeHost host;
        host.root = fs.root();
        host.text = "dog";
        EXPECT_THROW(runSearch(host, fs.root(), "*.*", mode.options), EInOutError);
        int number = 0;
        std::string rows = rowsOf("a.txt", 20, number);
        rows += rowsOf("b.txt", 1310, number);
        EXPECT_EQ(host.rows, rows);  // c.txt is never reached
        EXPECT_EQ(host.statuses.back(), "Prohledávaný soubor: a.txt");
    }
}

TEST(SearchedFile, WhatIsNoLongerARegularFileWhenOpenedIsPassedOver) {
    TRAWLET_SKIP_IF(EndlessEntries::unavailable());
    TempTree tree;
    EndlessEntries entries;
    for (std::size_t kind = 0; kind < std::size(EndlessEntries::kKinds); ++kind) {
        for (const Mode& mode : kModes) {
            SCOPED_TRACE(std::string(EndlessEntries::kKinds[kind]) + ", " + mode.name);
            // Straight to the scan of one file, and in a walk that listed a regular file.
            for (const char* name : {"a.txt", "b.txt", "c.txt", "x.txt"})
                std::remove(tree.path(name).c_str());
            FakeHost one;
            one.text = "dog";
            entries.make(kind, tree.path("x.txt"));
            EXPECT_NO_THROW(findtext(one, tree.path("x.txt"), mode.options));
            EXPECT_EQ(one.rows, "");

            std::remove(tree.path("x.txt").c_str());
            tree.add("a.txt", "dog\n").add("b.txt", "dog\n").add("c.txt", "dog\n");
            FakeHost walk;
            walk.root = tree.root();
            walk.text = "dog";
            walk.onResult = [&](std::int64_t row) {
                if (row == 1) entries.make(kind, tree.path("b.txt"));  // after the listing
            };
            // One thread: readers ahead of the run may have read b.txt before it changed.
            SearchWay oneThread = mode.options;
            oneThread.options.threads = 1;
            EXPECT_NO_THROW(runSearch(walk, tree.root(), "*.*", oneThread));
            EXPECT_EQ(walk.rows, "1 a.txt 1 1\n2 c.txt 1 1\n");
            EXPECT_EQ(walk.statuses.back(), "Hledání dokončeno");
        }
    }
}
