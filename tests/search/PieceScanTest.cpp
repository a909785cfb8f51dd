// One file scanned in pieces by several threads against one reader: the same rows, line
// numbers and failure, for pieces small enough that every edge case meets a piece's edge.
#include "search/PieceScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "search/BothWays.h"
#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/FoldCases.h"
#include "search/LinesAfter.h"
#include "search/PieceHits.h"
#include "search/ReferenceScanner.h"

using namespace std::string_literals;
using trawlet::search::BlockScanner;
using trawlet::search::PieceScan;
using trawlet::search::ScanStart;
using trawlet::testing::fastHits;
using trawlet::testing::kNeverFails;
using trawlet::testing::pieceHits;
using trawlet::testing::referenceHits;
using trawlet::testing::Split;

namespace {

const Split kSplits[] = {
    {1, 3, 4},        // a piece per byte: most are empty, every LF an edge
    {7, 2, 1},        // one piece ahead at most
    {64, 3, 2, 5},    // short reads
    {128, 4, 8},      // edges on the Ctrl-Z blocks
    {129, 3, 3, 64},  //
    {1000, 2, 2},
};

void expectSameAsOneReader(const std::string& bytes, const std::string& text) {
    for (bool cs : {false, true}) {
        for (bool ww : {false, true}) {
            const std::string expected = referenceHits(bytes, text, cs, ww);
            const std::string withText = referenceHits(bytes, text, cs, ww, true);
            for (const Split& split : kSplits) {
                SCOPED_TRACE("case " + std::to_string(cs) + " word " + std::to_string(ww) +
                             " piece " + std::to_string(split.pieceSize));
                ASSERT_EQ(pieceHits(bytes, text, cs, ww, split), expected);
                ASSERT_EQ(pieceHits(bytes, text, cs, ww, split, true), withText);
            }
        }
    }
}

}  // namespace

TEST(PieceScan, SameRowsAsOneReader) {
    std::string lines;
    for (int i = 0; i < 90; ++i)
        lines += std::string(i % 13, 'x') + (i % 3 ? " dog " : "Dog") + std::to_string(i) + "\n";
    // Ctrl-Z inside a line ends the input only at a 128-byte block start, by file offset.
    std::string zInside = lines;
    zInside[300] = 0x1A;
    std::string zAtBlock = lines;
    zAtBlock[640] = 0x1A;
    const std::string zAtLineStart = lines.substr(0, lines.find('\n', 700) + 1) + "\x1a" + lines;
    // clang-format off
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } kCases[] = {
        {"hits across piece edges", lines, "dog"},
        {"CR LF at the edges, lone CRs", "dog\r\n\rdog\r\r\n d\rog \r\na dog\r\n"s + lines, "dog"},
        {"Ctrl-Z inside a line, not at a block start", zInside, "dog"},
        {"Ctrl-Z at a block start in a later piece", zAtBlock, "dog"},
        {"Ctrl-Z at a line start in a later piece", zAtLineStart, "dog"},
        {"the last line without LF", lines + "the last dog", "dog"},
        {"lines longer than pieces", std::string(3000, 'a') + " dog \n" +
                                         std::string(2000, 'b') + "\n dog " + std::string(900, 'c'),
         "dog"},
        {"UTF-8 letters fold across edges", "\xc3\x89t\xc3\xa9 \n"s + lines + "\xc3\x89T\xc3\x89 x",
         "\xc3\xa9t\xc3\xa9"},
        {"empty lines only", std::string(700, '\n'), "dog"},
        {"empty text, whole word: two spaces", "a  b\n" + lines + "  \n", ""},
    };
    // clang-format on
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        expectSameAsOneReader(c.bytes, c.text);
    }
}

TEST(PieceScan, CaseIgnoredBeyondAsciiAsOneReader) {
    trawlet::testing::bothWays([] {
        for (const auto& c : trawlet::testing::foldCases()) {
            SCOPED_TRACE(c.name);
            expectSameAsOneReader(c.bytes, c.text);
        }
    });
}

TEST(PieceScan, SameRowsAsOneReaderOnRandomInput) {
    const char* kPieces[] = {"a",
                             "b",
                             "ab",
                             " ",
                             " ",
                             "\n",
                             "\n",
                             "\r",
                             "\r\n",
                             "\x1a",
                             "A",
                             "\xc3\x89",
                             "\xc3\xa9",
                             "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
                             "P\xc5\x98\xc3\x8dLI\xc5\xa0 ",
                             "p\xc5\x99\xc3\xadli\xc5\xa1",
                             "\xef\xbc\xa1"};
    const char* kTexts[] = {"a",           "ab", "b a", "\xc3\xa9", "A", "", "\xc5\x99\xc3\xad",
                            "\xef\xbd\x81"};
    std::mt19937 random(777);
    for (int round = 0; round < 150; ++round) {
        std::string bytes;
        for (int i = static_cast<int>(random() % 900); i > 0; --i)
            bytes += kPieces[random() % std::size(kPieces)];
        const std::string text = kTexts[random() % std::size(kTexts)];
        const bool cs = random() % 2, ww = random() % 2, withText = random() % 2;
        const Split split{1 + random() % 300, 1 + static_cast<unsigned>(random() % 4),
                          1 + static_cast<unsigned>(random() % 5), 1 + random() % 200};
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(pieceHits(bytes, text, cs, ww, split, withText),
                  referenceHits(bytes, text, cs, ww, withText));
    }
}

TEST(PieceScan, TheFileAsItIsWhenItShrankOrFails) {
    std::string bytes;
    for (int i = 0; i < 400; ++i) bytes += i % 5 ? "cat dog\n" : "a longer line, dog\n";
    const Split split{100, 3, 4, 50};
    // A file that shrank after its size was taken: its bytes as they are now, and nothing of
    // the pieces beyond its new end.
    for (const std::size_t size : {0u, 1u, 99u, 100u, 101u, 1777u}) {
        SCOPED_TRACE("shrank to " + std::to_string(size));
        const std::string now = bytes.substr(0, size);
        EXPECT_EQ(pieceHits(now, "dog", false, false, split, false, kNeverFails, bytes.size()),
                  referenceHits(now, "dog", false, false));
    }
    // A failed read: the rows of the lines read whole before it, then the failure, as one
    // reader has them; nothing of the pieces after it.
    for (const std::size_t failAt : {0u, 1u, 99u, 100u, 250u, 1999u, 2000u, 2001u, 3000u}) {
        SCOPED_TRACE("fails at " + std::to_string(failAt));
        EXPECT_EQ(pieceHits(bytes, "dog", false, false, split, false, failAt),
                  fastHits(bytes, "dog", false, false, 64, 64, false, true, failAt));
    }
}

TEST(PieceScan, FromALineOnGivesTheRowsOfTheWholeScanAfterIt) {
    // The rest of a file in pieces, as a scan from a line on (ScanStart) has it.
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += i % 4 ? "x Ab y\n" : "ab\r\n";
    bytes[512] = 0x1A;  // a block start: the input ends there
    for (const std::int64_t line : {1, 17, 40}) {
        SCOPED_TRACE("after line " + std::to_string(line));
        trawlet::testing::MemorySource source(bytes, 1u << 20);
        trawlet::search::LinesAfter rest(source, line);
        // The held text was folded on the lines before (as given), then case came to matter.
        const ScanStart start{.line = line + 1, .offset = rest.offset(), .textFolded = true};
        std::string expected;
        {
            struct Host : trawlet::testing::FakeHost {
                bool append(const trawlet::search::Hit& hit) override {
                    rows += std::to_string(hit.line.value()) + " " +
                            std::to_string(hit.position.value()) + "\n";
                    return true;
                }
            } host;
            host.caseOn = true;
            trawlet::search::TurnClock never(trawlet::search::TurnClock::kNever);
            BlockScanner().scan(rest, host, "f", "ab", never, start);
            expected = host.rows;
        }
        EXPECT_NE(expected, "");
        EXPECT_EQ(pieceHits(bytes, "ab", true, false, {50, 3, 3}, false, kNeverFails, 0, start),
                  expected);
    }
}

TEST(PieceScan, LaterPiecesWaitWithTheirRowsUntilTheirTurn) {
    // More rows in every piece than one keeps ahead of its turn.
    const std::size_t rowsPerPiece = PieceScan::kRowsAhead / sizeof(trawlet::search::ScanRow) * 3;
    std::string bytes;
    for (std::size_t i = 0; i < rowsPerPiece * 3; ++i) bytes += "dog\n";
    EXPECT_EQ(pieceHits(bytes, "dog", true, false, {rowsPerPiece * 4, 3, 4}),
              referenceHits(bytes, "dog", true, false));
}
