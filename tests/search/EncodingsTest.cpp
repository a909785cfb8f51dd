// The encoding option: files in UTF-8, with a byte-order mark, in UTF-16 and in the legacy
// code pages, found by one pass with their lines decoded, and found exactly as today with
// the option off, by every way a run can go.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/BothWays.h"
#include "search/DecodedText.h"
#include "search/DecodingRules.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/TempTree.h"

using trawlet::search::DecodedText;
using trawlet::search::FileEncoding;
using trawlet::search::RunOptions;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

std::string utf16(std::u16string_view text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        out += little ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

// "kůň dog\nxx KŮŇ\nšťáva\n" in each form; the legacy pages differ in š and ť.
const std::string kUtf8 =
    "k\xC5\xAF\xC5\x88 dog\nxx K\xC5\xAE\xC5\x87\n\xC5\xA1\xC5\xA5\xC3\xA1va\n";
const std::u16string kUnits = u"kůň dog\nxx KŮŇ\nšťáva\n";
const std::string kWindows1250 = "k\xF9\xF2 dog\nxx K\xD9\xD2\n\x9A\x9D\xE1va\n";
const std::string kIso88592 = "k\xF9\xF2 dog\nxx K\xD9\xD2\n\xB9\xBB\xE1va\n";

void addFixtures(TempTree& t) {
    t.add("a-utf8", kUtf8);
    t.add("b-bom", "\xEF\xBB\xBF" + kUtf8);
    t.add("c-utf16le", utf16(kUnits, true));
    t.add("d-utf16be", utf16(kUnits, false));
    t.add("e-1250", kWindows1250);
    t.add("f-iso", kIso88592);
    // One stray legacy line among UTF-8 ones, in a file long enough to be cut into pieces.
    std::string mixed;
    for (int i = 0; i < 6; ++i) mixed += "k\xC5\xAF\xC5\x88 " + std::to_string(i) + "\n";
    mixed += "xx K\xD9\xD2\n";
    for (int i = 0; i < 6; ++i) mixed += "dog " + std::to_string(i) + "\n";
    t.add("g-mixed", mixed);
    t.add("h-odd", utf16(u"kůň\n", true) + "x");
    t.add("i-surrogate", utf16(u"a\xD800"
                               u"b kůň\n\U0001F600 dog\n\xDC00",
                               true));
    std::u16string crlf;
    for (int i = 0; i < 8; ++i) crlf += u"kůň\r\ndog\r\n";
    t.add("j-crlf", utf16(crlf, true));
    t.add("k-ctrlz", utf16(u"kůň\n\x1A kůň\n", true));
}

const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD as UTF-8

struct Case {
    const char* name;
    std::string text;
    bool caseSensitive = false;
    bool wholeWord = false;
    FileEncoding encoding = FileEncoding::Windows1250;
    const char* rows;  // file line position, the numbering left out
};

// The rows of a run over the fixtures, the running number left out.
std::string rowsOf(const Case& c, const trawlet::testing::SearchWay& options,
                   const std::string& root) {
    FakeHost host;
    host.root = root;
    host.text = c.text;
    host.caseOn = c.caseSensitive;
    host.wordOn = c.wholeWord;
    host.encoding = c.encoding;
    trawlet::testing::runSearch(host, root, "*", options);
    std::string out;
    for (std::size_t at = 0; at < host.rows.size();) {
        const std::size_t end = host.rows.find('\n', at);
        const std::string row = host.rows.substr(at, end - at);
        out += row.substr(row.find(' ') + 1) + "\n";
        at = end + 1;
    }
    return out;
}

constexpr std::chrono::nanoseconds kAlwaysDue(0);
const struct Mode {
    const char* name;
    trawlet::testing::SearchWay options;
} kModes[] = {
    {"one thread", RunOptions{.turnInterval = kAlwaysDue, .threads = 1}},
    {"line by line", trawlet::testing::kEveryTurn},
    {"4 readers", RunOptions{.turnInterval = kAlwaysDue, .threads = 4}},
    // Files of 64 bytes and more are split; UTF-16 ones are scanned whole.
    {"3 readers, pieces of 16 bytes",
     RunOptions{.turnInterval = kAlwaysDue, .threads = 3, .pieceSize = 16}},
};

}  // namespace

TEST(Encodings, EveryFormFoundWithTheOptionOnAndAsTodayWithItOff) {
    const std::string kuň = "k\xC5\xAF\xC5\x88", KŮŇ = "K\xC5\xAE\xC5\x87";
    const std::string šťáva = "\xC5\xA1\xC5\xA5\xC3\xA1va";
    const Case kCases[] = {
        {"kůň, case ignored", kuň, false, false, FileEncoding::Windows1250,
         "a-utf8 1 1\na-utf8 2 4\nb-bom 1 1\nb-bom 2 4\nc-utf16le 1 1\nc-utf16le 2 4\n"
         "d-utf16be 1 1\nd-utf16be 2 4\ne-1250 1 1\ne-1250 2 4\nf-iso 1 1\nf-iso 2 4\n"
         "g-mixed 1 1\ng-mixed 2 1\ng-mixed 3 1\ng-mixed 4 1\ng-mixed 5 1\ng-mixed 6 1\n"
         "g-mixed 7 4\nh-odd 1 1\ni-surrogate 1 7\nj-crlf 1 1\nj-crlf 3 1\nj-crlf 5 1\n"
         "j-crlf 7 1\nj-crlf 9 1\nj-crlf 11 1\nj-crlf 13 1\nj-crlf 15 1\nk-ctrlz 1 1\n"},
        {"KŮŇ, case matters", KŮŇ, true, false, FileEncoding::Windows1250,
         "a-utf8 2 4\nb-bom 2 4\nc-utf16le 2 4\nd-utf16be 2 4\ne-1250 2 4\nf-iso 2 4\n"
         "g-mixed 7 4\n"},
        {"kun has no accents", "kun", false, false, FileEncoding::Windows1250, ""},
        {"an ASCII word", "dog", true, false, FileEncoding::Windows1250,
         "a-utf8 1 7\nb-bom 1 7\nc-utf16le 1 7\nd-utf16be 1 7\ne-1250 1 7\nf-iso 1 7\n"
         "g-mixed 8 1\ng-mixed 9 1\ng-mixed 10 1\ng-mixed 11 1\ng-mixed 12 1\ng-mixed 13 1\n"
         "i-surrogate 2 6\nj-crlf 2 1\nj-crlf 4 1\nj-crlf 6 1\nj-crlf 8 1\nj-crlf 10 1\n"
         "j-crlf 12 1\nj-crlf 14 1\nj-crlf 16 1\n"},
        {"the legacy pages differ", šťáva, false, false, FileEncoding::Windows1250,
         "a-utf8 3 1\nb-bom 3 1\nc-utf16le 3 1\nd-utf16be 3 1\ne-1250 3 1\n"},
        {"ISO-8859-2 chosen", šťáva, false, false, FileEncoding::Iso88592,
         "a-utf8 3 1\nb-bom 3 1\nc-utf16le 3 1\nd-utf16be 3 1\nf-iso 3 1\n"},
        {"what could not be decoded", kReplacement, true, false, FileEncoding::Windows1250,
         "h-odd 2 1\ni-surrogate 1 2\ni-surrogate 3 1\n"},
        {"a word after the mark starts its line", kuň, false, true, FileEncoding::Windows1250,
         "a-utf8 1 1\nb-bom 1 1\nc-utf16le 1 1\nd-utf16be 1 1\ne-1250 1 1\nf-iso 1 1\n"
         "g-mixed 1 1\ng-mixed 2 1\ng-mixed 3 1\ng-mixed 4 1\ng-mixed 5 1\ng-mixed 6 1\n"},
        // The option off: raw bytes, the mark three bytes of line 1.
        {"off: kůň", kuň, false, false, FileEncoding::Bytes,
         "a-utf8 1 1\na-utf8 2 4\nb-bom 1 4\nb-bom 2 4\ng-mixed 1 1\ng-mixed 2 1\n"
         "g-mixed 3 1\ng-mixed 4 1\ng-mixed 5 1\ng-mixed 6 1\n"},
        {"off: a word after the mark", kuň, false, true, FileEncoding::Bytes,
         "a-utf8 1 1\ng-mixed 1 1\ng-mixed 2 1\ng-mixed 3 1\ng-mixed 4 1\ng-mixed 5 1\n"
         "g-mixed 6 1\n"},
        {"off: an ASCII word", "dog", true, false, FileEncoding::Bytes,
         "a-utf8 1 7\nb-bom 1 10\ne-1250 1 5\nf-iso 1 5\ng-mixed 8 1\ng-mixed 9 1\n"
         "g-mixed 10 1\ng-mixed 11 1\ng-mixed 12 1\ng-mixed 13 1\n"},
    };
    TempTree t;
    addFixtures(t);
    const std::string root = t.root();
    trawlet::testing::bothWays([&] {
        for (const Case& c : kCases) {
            for (const Mode& mode : kModes) {
                SCOPED_TRACE(std::string(c.name) + ", " + mode.name);
                EXPECT_EQ(rowsOf(c, mode.options, root), c.rows);
            }
        }
    });
}

namespace {

// Gives its bytes in pieces of the sizes it is told, at most as many as asked.
class ChunkedSource final : public trawlet::io::ByteSource {
public:
    ChunkedSource(std::string bytes, std::mt19937* random)
        : m_bytes(std::move(bytes)), m_random(random) {}
    std::size_t read(char* into, std::size_t size) override {
        std::size_t n = std::min(size, m_bytes.size() - m_at);
        if (m_random) n = std::min<std::size_t>(n, 1 + (*m_random)() % 70000);
        std::copy_n(m_bytes.data() + m_at, n, into);
        m_at += n;
        return n;
    }
    bool ended() const override { return m_at == m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_at = 0;
    std::mt19937* m_random;
};

std::string decodeAll(const std::string& bytes, std::mt19937* random,
                      FileEncoding page = FileEncoding::Windows1250) {
    ChunkedSource source(bytes, random);
    DecodedText text(source, page);
    std::string out(std::size_t{3} << 20, '\0');
    std::string all;
    for (;;) {
        const std::size_t want = random ? 1 + (*random)() % (std::size_t{1} << 20) : out.size();
        const std::size_t got = text.read(out.data(), want);
        if (got == 0) break;
        all.append(out.data(), got);
    }
    EXPECT_TRUE(text.ended());
    return all;
}

}  // namespace

TEST(Encodings, TheDecodedTextIsTheSameHoweverTheBytesArriveAndAreAsked) {
    const char* const kPieces[] = {"dog ", "k\xC5\xAF\xC5\x88 ", "\xE8", "\xF9\xF2", "\n",
                                   "\r\n", "\xF0\x9F\x98\x80",   "\x1A", "\xC5"};
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string bytes = round % 3 == 0 ? "\xEF\xBB\xBF" : "";
        // Some lines far longer than a judged window, some of them with a stray byte late.
        const bool longLines = round % 5 == 0;
        for (int w = 0; w < (longLines ? 200000 : 3000); ++w) {
            unsigned pick = random() % 100;
            if (longLines && pick >= 70 && pick < 97 && random() % 5000) pick = 0;
            const char* piece = pick < 40   ? kPieces[1]
                                : pick < 70 ? kPieces[0]
                                : pick < 97 ? kPieces[4 + pick % 2]
                                            : kPieces[2 + pick % 7];
            bytes += piece;
        }
        const std::string whole = decodeAll(bytes, nullptr);
        EXPECT_TRUE(decodeAll(bytes, &random) == whole);
        if (HasFailure()) return;
    }
}

TEST(Encodings, ALongLineIsJudgedWindowByWindow) {
    // A first window of UTF-8 whose end cuts a ů in two; that ů begins the next window, which
    // a Windows-1250 č makes the page's: there ů reads as the two letters ĹŻ.
    const std::string euro = "\xE2\x82\xAC", u = "\xC5\xAF";
    std::string line = euro;
    for (std::size_t i = 0; i < (DecodedText::kJudged - 3) / 2 + 1; ++i) line += u;
    const std::string expected = line.substr(0, line.size() - 2) + "\xC4\xB9\xC5\xBB \xC4\x8D\n";
    // Compared as a whole, not printed: the line is 64 KiB.
    EXPECT_TRUE(decodeAll(line + " \xE8\n", nullptr) == expected);
    // The same letters on a short line are one window, all the page's.
    EXPECT_EQ(decodeAll(u + " \xE8\n", nullptr), "\xC4\xB9\xC5\xBB \xC4\x8D\n");
}

TEST(Encodings, LinesDecodeAsTheRulesSayByEitherLoop) {
    // Lines of either page and of UTF-8 side by side, lines whose first letter beyond ASCII
    // is UTF-8 and a later one is not, the page's letters that take three bytes and those it
    // leaves undefined, at every place in a 32-byte block; now and then a line longer than a
    // judged window, and a last line cut in a character.
    const char* const kPieces[] = {"dog ",
                                   "a",
                                   "k\xC5\xAF\xC5\x88 ",
                                   "\xF8\xED",
                                   "\xE8",
                                   "\xF9\xF2 ",
                                   "\x84kdo\x93",
                                   "\x96",
                                   "\x80\x81\x83\x98",
                                   "\xB9\xBB",
                                   "\r",
                                   "\n",
                                   "\n",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\xC5",
                                   "\xED\xA0\x80"};
    std::mt19937 random(11);
    trawlet::testing::bothWays([&] {
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const bool longLine = round % 50 == 7;
            std::string bytes;
            const int pieces = longLine ? 40000 : static_cast<int>(random() % 400);
            for (int i = 0; i < pieces; ++i) {
                unsigned pick = random() % std::size(kPieces);
                if (longLine && pick >= 11 && pick <= 12) pick = 0;
                bytes += kPieces[pick];
            }
            if (round % 3 == 0) bytes += "\n";
            for (const FileEncoding page : {FileEncoding::Windows1250, FileEncoding::Iso88592}) {
                const std::string expected = trawlet::testing::decodedByTheRules(bytes, page);
                EXPECT_TRUE(decodeAll(bytes, nullptr, page) == expected);
                EXPECT_TRUE(decodeAll(bytes, &random, page) == expected);
            }
            if (HasFailure()) return;
        }
    });
}
