// A hit's context start (Hit::contextStart): the raw file offset at which the first line a
// preview shows (three before the hit) begins, so that the preview can read from there. It
// must be exactly the offset at which reading the file from its start by the line reader's
// rules reaches that line, whichever way the file was scanned (line by line, in blocks of any
// size, by readers ahead of the run, in pieces), with CRs dropped, Ctrl-Z bytes, and lines
// longer than a block; 0 where it is not worth keeping (near the start) or not known.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "search/BlockScanner.h"
#include "search/FakeHost.h"
#include "search/LineReader.h"
#include "search/ReferenceScanner.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::kContextFrom;
using trawlet::testing::FakeHost;
using trawlet::testing::MemorySource;
using trawlet::testing::TempTree;

namespace {

// Where each line begins when `bytes` is read from its start by the line reader: the
// offset for line n at index n - 1.
std::vector<std::uint64_t> lineStarts(std::string_view bytes) {
    MemorySource source(bytes, 1 << 16);
    trawlet::search::LineReader reader(source);
    std::vector<std::uint64_t> starts;
    while (!reader.atEnd()) {
        starts.push_back(reader.offset());
        reader.skipLine();
    }
    return starts;
}

// What the context start of a hit at line `line` must be.
std::uint64_t expected(const std::vector<std::uint64_t>& starts, std::int64_t line) {
    const std::uint64_t start =
        starts.at(static_cast<std::size_t>(std::max<std::int64_t>(line - 3, 1) - 1));
    return start >= kContextFrom ? start : 0;
}

// "line context" for every row, in order.
struct ContextHost : FakeHost {
    std::string contexts;
    bool wantsContextStarts() const override { return true; }
    bool append(const trawlet::search::Hit& hit) override {
        contexts +=
            std::to_string(hit.line.value()) + " " + std::to_string(hit.contextStart) + "\n";
        return FakeHost::append(hit);
    }
};

// The first row whose context start differs from what reading from the start says, or
// "none"; a piece's first rows may say 0 (not known) when `unknownAllowed`.
std::string firstWrong(std::string_view bytes, const std::string& rows,
                       bool unknownAllowed = false) {
    const std::vector<std::uint64_t> starts = lineStarts(bytes);
    std::istringstream in(rows);
    std::int64_t line = 0;
    std::uint64_t context = 0;
    while (in >> line >> context) {
        const std::uint64_t want = expected(starts, line);
        if (context != want && !(unknownAllowed && context == 0))
            return "line " + std::to_string(line) + ": " + std::to_string(context) + ", not " +
                   std::to_string(want);
    }
    return "none";
}

// How many rows have a context start.
int known(const std::string& contexts) {
    std::istringstream in(contexts);
    std::int64_t line = 0;
    std::uint64_t context = 0;
    int count = 0;
    while (in >> line >> context) count += context != 0;
    return count;
}

// Numbered lines, every `every`-th holding the text, to `size` bytes; `end` ends each line.
std::string numbered(std::size_t size, std::size_t width, const std::string& end, int every = 7) {
    std::string out;
    for (std::int64_t n = 1; out.size() < size; ++n) {
        std::string line = std::to_string(n) + (n % every == 0 ? " dog " : " cat ");
        line.resize(std::max(width, line.size()), 'x');
        out += line + end;
    }
    return out;
}

// The files of the table: each bigger than the scanner's block (a MiB), so that the lines
// before a hit are often in a block the scanner has let go of.
struct Case {
    const char* name;
    std::string bytes;
};
std::vector<Case> cases() {
    const std::size_t size = (3 << 20) / 2;
    std::vector<Case> all;
    all.push_back({"LF", numbered(size, 30, "\n")});
    all.push_back({"CR LF", numbered(size, 30, "\r\n")});
    {
        // CRs everywhere: inside lines, doubled before an LF, and runs of them.
        std::string text;
        for (std::int64_t n = 1; text.size() < size; ++n)
            text += "a\r" + std::to_string(n) + (n % 5 == 0 ? " dog" : "") +
                    (n % 3 ? "\r\rx\n" : "\r\n") + (n % 11 == 0 ? "\r\r\r" : "");
        all.push_back({"lone CRs", text});
    }
    {
        // Ctrl-Z bytes inside lines, none at a line start or a 128-byte block start, then one
        // at a line start that ends the input before more hits.
        std::string text = numbered(size, 45, "\n", 3);
        for (std::size_t at = 1000; at < text.size(); at += 777)
            if (text[at] != '\n' && text[at - 1] != '\n' && at % 128 != 0) text[at] = '\x1a';
        const std::size_t end = text.find('\n', size * 3 / 4) + 1;
        text[end] = '\x1a';
        all.push_back({"Ctrl-Z", text});
    }
    {
        // Lines longer than a block, right before hits and as hits.
        std::string text = numbered(400 * 1024, 20, "\n");
        for (int i = 0; i < 3; ++i) {
            text += std::string(1300 * 1024, 'y') + "\n" + "dog short\n";
            text += "dog " + std::string(1100 * 1024, 'z') + "\n" + "w\n";
            text += numbered(20 * 1024, 20, "\r\n", 2);
        }
        all.push_back({"long lines", text});
    }
    return all;
}

TEST(ContextStart, OfEveryRowWhicheverWayTheFileIsScanned) {
    using trawlet::search::RunOptions;
    using trawlet::search::TurnPolicy;
    const struct {
        const char* name;
        trawlet::testing::SearchWay way;
    } kModes[] = {
        {"line by line", trawlet::testing::kEveryTurn},
        {"in blocks on one thread", RunOptions{.turns = TurnPolicy::TimeSliced, .threads = 1}},
        {"by readers ahead", RunOptions{.turns = TurnPolicy::Never, .threads = 4}},
        {"in pieces",
         RunOptions{.turns = TurnPolicy::Never, .threads = 4, .pieceSize = 256 * 1024}},
    };
    TempTree tree;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        tree.add("f.txt", c.bytes);
        std::string rows;
        for (const auto& mode : kModes) {
            SCOPED_TRACE(mode.name);
            ContextHost host;
            host.root = tree.root();
            host.text = "dog";
            host.caseOn = true;
            trawlet::testing::findtext(host, tree.path("f.txt"), mode.way);
            // A piece's first lines have no lines before them in that piece's scan: their
            // context start is not known there, and 0 says so; any other is exact.
            EXPECT_EQ(firstWrong(c.bytes, host.contexts, mode.way.options.pieceSize != 0), "none");
            // The same rows every way, and far hits have a context start: the table would
            // pass with none at all else.
            if (rows.empty()) rows = host.rows;
            EXPECT_TRUE(host.rows == rows);
            EXPECT_GT(known(host.contexts), 0);
        }
    }
}

// Blocks of every size against any way the source hands its bytes over, on random bytes
// thick with the bytes that need care, lines of every length.
TEST(ContextStart, OfEveryRowOfRandomInputInBlocksOfAnySize) {
    std::mt19937 random(20270103);
    for (int round = 0; round < 12; ++round) {
        std::string bytes;
        const std::size_t size = kContextFrom + random() % (600 * 1024);
        while (bytes.size() < size) {
            const unsigned r = random() % 1000;
            if (r < 40)
                bytes += '\n';
            else if (r < 60)
                bytes += '\r';
            else if (r < 62)
                // An ordinary byte of its line (the table has those that end the input).
                bytes +=
                    bytes.empty() || bytes.back() == '\n' || bytes.size() % 128 == 0 ? 'a' : '\x1a';
            else if (r < 70)
                bytes += "dog";
            else if (r < 71)
                bytes.append(random() % 50000, 'q');
            else
                bytes += static_cast<char>('a' + r % 20);
        }
        const std::size_t readSize = std::size_t{1} << (7 + random() % 14);
        const std::size_t chunk = 1 + random() % (2 * readSize);
        SCOPED_TRACE("round " + std::to_string(round) + ", blocks of " + std::to_string(readSize) +
                     ", reads of " + std::to_string(chunk));
        ContextHost host;
        host.caseOn = true;
        struct NeverDue : trawlet::search::TurnClock {
            NeverDue() : TurnClock(std::chrono::hours(1)) {}
            bool due() override { return false; }
        } clock;
        MemorySource source(bytes, chunk);
        trawlet::search::BlockScanner scanner(readSize);
        scanner.scan(source, host, "f", "dog", clock);
        EXPECT_EQ(firstWrong(bytes, host.contexts), "none");
    }
}

}  // namespace
