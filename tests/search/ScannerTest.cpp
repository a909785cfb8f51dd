#include "search/BlockScanner.h"
#include "search/LinesAfter.h"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "search/BothWays.h"
#include "search/FakeHost.h"
#include "search/FoldCases.h"
#include "search/LineMatch.h"
#include "search/ReferenceScanner.h"

using namespace std::string_literals;
using trawlet::search::BlockScanner;
using trawlet::search::hitPosition;
using trawlet::search::LinesAfter;
using trawlet::search::TurnClock;
using trawlet::testing::bothWays;
using trawlet::testing::FakeHost;
using trawlet::testing::fastHits;
using trawlet::testing::MemorySource;
using trawlet::testing::referenceHits;

// A hit's line and position do not stand in for each other nor come from a bare number, so
// that a call with the two swapped does not build.
static_assert(!std::is_convertible_v<trawlet::search::LineNumber, trawlet::search::BytePosition>);
static_assert(!std::is_convertible_v<trawlet::search::BytePosition, trawlet::search::LineNumber>);
static_assert(!std::is_convertible_v<std::int64_t, trawlet::search::LineNumber>);
static_assert(std::is_constructible_v<trawlet::search::Hit, std::string_view,
                                      trawlet::search::LineNumber, trawlet::search::BytePosition>);
static_assert(!std::is_constructible_v<trawlet::search::Hit, std::string_view,
                                       trawlet::search::BytePosition, trawlet::search::LineNumber>);

TEST(MatchRules, HitPositions) {
    const struct {
        const char* name;
        const char* text;
        const char* line;
        bool word;
        std::int64_t pos;
    } kCases[] = {
        {"first occurrence", "dog", "the dog runs", false, 5},
        {"whole word: the space in front", "dog", "the dog runs", true, 4},
        {"whole word at the line start", "dog", "dog runs", true, 1},
        {"the text alone", "dog", "dog", true, 0},
        {"no space after the end", "dog", "the dog", true, 0},
        {"punctuation after", "dog", "the dog, and more", true, 0},
        {"line starts with the text: a later occurrence", "dog", "dog, the dog runs", true, 10},
        {"line starts with the text: inside a longer word", "dog", "dogma hotdog food", true, 10},
        {"first occurrence inside a word", "dog", "hotdogs", false, 4},
        {"a tab is no space", "dog", "the\tdog runs", true, 0},
        {"empty text, no whole word", "", "a  b", false, 0},
        {"empty text, whole word: two spaces", "", "a  b", true, 2},
        {"text longer than the line", "dogs", "dog", false, 0},
        {"overlapping candidates", "aa", "x aaa aa y", true, 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hitPosition(c.text, c.line, c.word), c.pos);
    }
}

namespace {

// Every read size and chunking the scanner can meet, against the plain reference.
void expectSameAsReference(const std::string& bytes, const std::string& text) {
    for (bool cs : {false, true}) {
        for (bool ww : {false, true}) {
            const std::string expected = referenceHits(bytes, text, cs, ww);
            for (std::size_t readSize : {1u, 2u, 3u, 5u, 127u, 128u, 129u, 4096u, 1u << 20}) {
                // Beyond the input's size every read size is the same one read.
                if (readSize > 4096 && bytes.size() < 4096) continue;
                for (bool everyLine : {false, true}) {
                    SCOPED_TRACE("case " + std::to_string(cs) + " word " + std::to_string(ww) +
                                 " read " + std::to_string(readSize) + " turns " +
                                 std::to_string(everyLine));
                    ASSERT_EQ(fastHits(bytes, text, cs, ww, readSize, readSize, everyLine),
                              expected);
                }
            }
            // A host that asks for the hit lines gets the same hits, each with its line's
            // first bytes, however the line was cut into blocks.
            const std::string withText = referenceHits(bytes, text, cs, ww, true);
            for (std::size_t readSize : {1u, 3u, 128u, 4096u, 1u << 20}) {
                SCOPED_TRACE("with text, read " + std::to_string(readSize));
                ASSERT_EQ(fastHits(bytes, text, cs, ww, readSize, readSize, readSize == 3, true,
                                   trawlet::testing::kNeverFails, true),
                          withText);
            }
            // Reads shorter than asked must not be taken for the end, and a source that
            // cannot tell its end is read until it gives nothing.
            ASSERT_EQ(fastHits(bytes, text, cs, ww, 1u << 20, 7, false), expected);
            for (std::size_t readSize : {1u, 128u, 1u << 20})
                ASSERT_EQ(fastHits(bytes, text, cs, ww, readSize, readSize, false, false),
                          expected);
        }
    }
}

}  // namespace

TEST(BlockScanner, SameHitsAsThePlainRules) {
    const std::string longLine = std::string(700, 'x') + " dog " + std::string(300, 'y');
    // clang-format off
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } kCases[] = {
        {"whole-word table", "the dog runs\ndog runs\ndog\nthe dog\nthe dog, and more\n"
                             "dog, the dog runs\ndogma hotdog food\nhotdogs\n", "dog"},
        {"case folding", "THE DOG RUNS\nDog\nthe Dog \n", "Dog"},
        {"UTF-8 letters fold", "\xc3\x89T\xc3\x89 \xc3\xa9t\xc3\xa9\n\xc3\x89t\xc3\xa9 x\n",
         "\xc3\xa9t\xc3\xa9"},
        {"CR LF and lone CR", "a\r\nab\rc d\r\n\rbc x\r", "bc"},
        {"Ctrl-Z ends at a line start", "dog\n\x1a" "dog\n", "dog"},
        {"Ctrl-Z inside a line", "x\x1a" "dog\n" + std::string(300, 'q') + "\x1a" "dog\n", "dog"},
        {"Ctrl-Z at a block start", std::string(128, 'd') + "\x1a" "dog dog\n", "dog"},
        {"NUL bytes", "a\0bc\n\0\0dog \n"s, "bc"},
        {"long line", longLine + "\n" + longLine, "dog"},
        {"lines longer than the text kept of them",
         "dog " + std::string(5000, 'a') + "\r\n" + std::string(9000, 'b') + " dog\r\n" +
             std::string(4095, 'c') + "\r" + "dog\n" + std::string(4096, 'd') + " dog",
         "dog"},
        {"text at the very end", std::string(5000, 'z') + "dog", "dog"},
        {"empty text", "a  b\n  \nnone\n", ""},
        {"text with a space", "big dog run\nbig  dog \n", "g d"},
        {"text with an LF finds nothing", "a\nb\n", "a\nb"},
        {"byte-order mark", "\xef\xbb\xbf" "dog x\ndog x\n", "dog"},
        {"no final LF, ends in a split character", "ab \xc3\x89", "\xc3\xa9"},
    };
    // clang-format on
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        expectSameAsReference(c.bytes, c.text);
    }
}

TEST(BlockScanner, CaseIgnoredBeyondAsciiAsFoldingEveryLine) {
    // The vector loops look for the text's case variants in the raw bytes; the plain ones
    // fold the block. Both must give the rows of folding every line.
    bothWays([] {
        for (const auto& c : trawlet::testing::foldCases()) {
            SCOPED_TRACE(c.name);
            expectSameAsReference(c.bytes, c.text);
        }
    });
}

TEST(BlockScanner, SameHitsAsThePlainRulesOnRandomInput) {
    // Few distinct pieces, so that texts, spaces, line ends and Ctrl-Z meet often; letters
    // beyond ASCII in both cases (two, three and four bytes, and U+0130, which folding leaves),
    // and bytes that are no character.
    const char* kPieces[] = {"a",
                             "b",
                             "ab",
                             " ",
                             " ",
                             "\n",
                             "\r",
                             "\r\n",
                             "\x1a",
                             "A",
                             "\xc3\x89",
                             "\xc3\xa9",
                             "\xc3",
                             "\0",
                             "\xc5\x98",
                             "\xc5\x99",
                             "\xc5\xa0",
                             "\xc5\xa1",
                             "\xc3\x8d",
                             "\xc3\xad",
                             "\xc4\xb0",
                             "i",
                             "I",
                             "\x99",
                             "\xef\xbc\xa1",
                             "\xef\xbd\x81",
                             "\xf0\x90\x90\x80"};
    const char* kTexts[] = {"a",
                            "ab",
                            "ba",
                            "b a",
                            "\xc3\xa9",
                            "A",
                            "",
                            "aa",
                            "\xc5\x99",
                            "a\xc5\x99",
                            "\xc5\xa1 \xc3\xad",
                            "i",
                            "\xc4\xb0",
                            "\x99",
                            "\x99"
                            "a",
                            "\xef\xbd\x81"
                            "b",
                            "\x81"
                            "b",
                            "\xa8"
                            "b"};
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 400);
        for (int i = 0; i < pieces; ++i) {
            const char* piece = kPieces[random() % std::size(kPieces)];
            bytes += piece[0] ? std::string(piece) : std::string(1, '\0');
        }
        const std::string text = kTexts[random() % std::size(kTexts)];
        SCOPED_TRACE("round " + std::to_string(round));
        bothWays([&] { expectSameAsReference(bytes, text); });
        if (HasFatalFailure()) return;
    }
}

TEST(BlockScanner, AFailedReadEndsTheScanWithoutTheLineItCutsShort) {
    // Reading line by line reads a line whole before testing it: a line whose end lies
    // beyond the failure gives no hit, whatever the read size.
    const std::string bytes = "dog x\nthe dog\r\n" + std::string(300, 'q') + " dog \nend dog ";
    for (bool word : {false, true}) {
        for (std::size_t failAt = 0; failAt <= bytes.size(); ++failAt) {
            // The lines read to their LF before the failure.
            const std::size_t lf = failAt == 0 ? std::string::npos : bytes.rfind('\n', failAt - 1);
            const std::string read = lf == std::string::npos ? "" : bytes.substr(0, lf + 1);
            const std::string expected = referenceHits(read, "dog", false, word) + "raised\n";
            for (std::size_t readSize : {1u, 7u, 128u, 4096u}) {
                SCOPED_TRACE("word " + std::to_string(word) + " fail at " + std::to_string(failAt) +
                             " read " + std::to_string(readSize));
                ASSERT_EQ(
                    fastHits(bytes, "dog", false, word, readSize, readSize, false, true, failAt),
                    expected);
            }
        }
    }
}

namespace {

// A clock that is always due: the scanner takes a turn at the first line end it reaches.
struct AlwaysDue : TurnClock {
    AlwaysDue() : TurnClock(std::chrono::hours(1)) {}
    bool due() override { return true; }
};

std::string scanWith(FakeHost& host, const std::string& bytes) {
    AlwaysDue clock;
    MemorySource source(bytes, 1u << 20);
    BlockScanner().scan(source, host, "f", host.searchText(), clock);
    return host.rows;
}

}  // namespace

TEST(BlockScanner, OptionsChangeOnlyFromTheLineAfterATurn) {
    // The first hit makes a turn due; it comes at that line's end.
    FakeHost host;
    host.text = "Dog";
    host.atTurn[1] = [&] { host.caseOn = true; };
    // The held text stays folded ("dog"), the lines are no longer folded.
    EXPECT_EQ(scanWith(host, "a DOG\nDog\ndog\n"), "1 f 1 3\n2 f 3 1\n");
}

TEST(BlockScanner, StopAtATurnEndsTheScan) {
    FakeHost host;
    host.text = "dog";
    host.atTurn[1] = [&] { host.stop = true; };
    EXPECT_EQ(scanWith(host, "dog\ndog\ndog\n"), "1 f 1 1\n");
    EXPECT_EQ(host.turns, 1);
}

TEST(BlockScanner, AScanFromALineOnGivesTheRowsOfTheWholeScanAfterIt) {
    // The rest of a file is redone from a line on when the options change at a turn: its
    // line numbers and its Ctrl-Z blocks (by file offset) must be those of the whole scan.
    const char* kPieces[] = {"a", "b", "ab", " ", "\n", "\n", "\r", "\r\n", "A", "bbbbbbbb"};
    std::mt19937 random(4242);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const int pieces = static_cast<int>(random() % 1200);
        for (int i = 0; i < pieces; ++i) bytes += kPieces[random() % std::size(kPieces)];
        // A Ctrl-Z or two, most at the start of a 128-byte block, where one inside a line
        // ends the input.
        for (int i = static_cast<int>(random() % 3); i > 0 && !bytes.empty(); --i) {
            const std::size_t at = random() % bytes.size();
            bytes[random() % 4 ? at / 128 * 128 : at] = '\x1a';
        }
        const bool cs = random() % 2, ww = random() % 2;
        const std::string whole = fastHits(bytes, "ab", cs, ww, 64, 64);
        // A scan goes on only after a line that was read: before the input's end.
        std::int64_t lines = 0;
        for (trawlet::testing::ReferenceReader reader(bytes); !reader.atEnd(); ++lines)
            reader.readLine();
        for (std::int64_t line = 0; line <= lines; ++line) {
            SCOPED_TRACE("round " + std::to_string(round) + " after line " + std::to_string(line));
            std::string expected;
            for (std::size_t at = 0, next; at < whole.size(); at = next + 1) {
                next = whole.find('\n', at);
                if (std::stoll(whole.substr(at)) > line)
                    expected += whole.substr(at, next + 1 - at);
            }
            struct Host : FakeHost {
                std::string out;
                bool append(const trawlet::search::Hit& hit) override {
                    out += std::to_string(hit.line.value()) + " " +
                           std::to_string(hit.position.value()) + "\n";
                    return true;
                }
            } host;
            host.caseOn = cs;
            host.wordOn = ww;
            TurnClock never(std::chrono::nanoseconds::max());
            MemorySource file(bytes, 64);
            LinesAfter rest(file, line);
            BlockScanner(64).scan(rest, host, "f", "ab", never,
                                  {.line = line + 1, .offset = rest.offset(), .textFolded = false});
            ASSERT_EQ(host.out, expected);
        }
    }
}

namespace {

// A line of any length without memory for it: `head`, then `length` bytes 'x', then `tail`.
// Counts what it gave.
class LongLine final : public trawlet::io::ByteSource {
public:
    LongLine(std::string head, std::uint64_t length, std::string tail)
        : m_bytes(std::move(head)), m_length(length), m_tail(std::move(tail)) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::uint64_t total = m_bytes.size() + m_length + m_tail.size();
        std::size_t n = 0;
        for (; n < size && given < total; ++n, ++given) {
            if (given < m_bytes.size())
                into[n] = m_bytes[given];
            else if (given < m_bytes.size() + m_length)
                into[n] = 'x';
            else
                into[n] = m_tail[given - m_bytes.size() - m_length];
        }
        return n;
    }
    std::uint64_t given = 0;

private:
    std::string m_bytes;
    std::uint64_t m_length;
    std::string m_tail;
};

}  // namespace

TEST(BlockScanner, TurnsComeInsideALongLineAndStopThere) {
    // A line of a gigabyte: the first turn comes after the first block, and a stop there
    // reads no further.
    FakeHost host;
    host.text = "dog";
    host.atTurn[1] = [&] { host.stop = true; };
    LongLine line("dog ", std::uint64_t{1} << 30, " dog\n");
    AlwaysDue clock;
    BlockScanner(1u << 16).scan(line, host, "f", "dog", clock);
    EXPECT_EQ(host.rows, "");  // the line was not read to its end
    EXPECT_EQ(host.turns, 1);
    EXPECT_LE(line.given, std::uint64_t{2} << 16);
}

TEST(BlockScanner, OptionsChangedInsideALongLineApplyFromTheNextLine) {
    // Case turned on at a turn inside line 1: the rest of line 1 is still folded (its hit at
    // its end stays), line 2 is not.
    FakeHost host;
    host.text = "dog";
    host.atTurn[1] = [&] { host.caseOn = true; };
    const std::uint64_t length = 5 << 16;
    LongLine line("a", length, " DOG\nDOG \n");
    AlwaysDue clock;
    BlockScanner(1u << 16).scan(line, host, "f", "dog", clock);
    EXPECT_EQ(host.rows, "1 f 1 " + std::to_string(length + 3) + "\n");
    EXPECT_GE(host.turns, 3);  // between blocks, not only at line ends
}
