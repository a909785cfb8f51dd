/*
 * Bytes from temporary files and from memory are cut into lines by LineReader and compared with a
 * table, with referenceLines, or with both. The calling pattern is to ask atEnd before each
 * readLine or skipLine, until it says true. The later tests vary the read chunk, the number of
 * bytes kept of a line, and the offset where reading fails.
 */
#include "search/LineReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "search/EInOutError.h"
#include "search/ReferenceScanner.h"
#include "search/SearchedFile.h"
#include "support/TempTree.h"

using namespace std::string_literals;
using trawlet::search::EInOutError;
using trawlet::search::LineReader;
using trawlet::search::SearchedFile;
using trawlet::testing::MemorySource;
using trawlet::testing::referenceLines;
using trawlet::testing::TempTree;

namespace {

// The bar closes each line, so that one empty line ("|") differs from no line at all ("").
std::string readAll(const std::string& path) {
    SearchedFile file(path);
    LineReader reader(file);
    std::string out;
    while (!reader.atEnd()) out += std::string(reader.readLine()) + "|";
    file.close();
    return out;
}

// n bytes of 'a' with `c` at the given offsets.
std::string filled(std::size_t n, std::initializer_list<std::pair<std::size_t, char>> at) {
    std::string s(n, 'a');
    for (auto [offset, c] : at) s[offset] = c;
    return s;
}

}  // namespace

// Ctrl-Z ends the input at a line start or at a file offset divisible by 128, and is an ordinary
// byte elsewhere. At offset 200 it stays in its line; at 256, which is 2 * 128, the 256 bytes
// before it become the last line.
TEST(LineReader, CutsLinesByTheRules) {
    // clang-format off
    const struct {
        const char* name;
        std::string bytes;
        std::string lines;
    } kCases[] = {
        {"empty file", "", ""},
        {"last line without LF", "a\nb", "a|b|"},
        {"no empty line after a final LF", "a\n", "a|"},
        {"empty lines count", "\n\n", "||"},
        {"CR LF is LF", "a\r\nb\r\n", "a|b|"},
        {"lone CR joins its sides", "ab\rcd\n", "abcd|"},
        {"CR-only file is one line", "a\rb\rc\r", "abc|"},
        {"CRs before the LF", "a\r\r\n", "a|"},
        {"CR after the final LF is an empty line", "q\n\r", "q||"},
        {"Ctrl-Z at a line start ends the input", "1\n2\n\x1a" "3\n", "1|2|"},
        {"Ctrl-Z first in the file", "\x1a" "abc", ""},
        {"Ctrl-Z after a CR is not at the line start", "\r\x1a" "x\n", "\x1a" "x|"},
        {"NUL is ordinary", "a\0bc\n"s, "a\0bc|"s},
        {"Ctrl-Z inside a line off a block start",
         filled(300, {{200, '\x1a'}}) + "\nz", filled(300, {{200, '\x1a'}}) + "|z|"},
        {"Ctrl-Z at offset 256 inside a line", filled(300, {{256, '\x1a'}}) + "\nz",
         std::string(256, 'a') + "|"},
        {"Ctrl-Z at offset 128 right after a CR", filled(200, {{127, '\r'}, {128, '\x1a'}}),
         std::string(127, 'a') + "|"},
        {"Ctrl-Z at offset 128 at a line start", filled(200, {{127, '\n'}, {128, '\x1a'}}),
         std::string(127, 'a') + "|"},
        {"line longer than the pieces", std::string(1000, 'x') + "\ny",
         std::string(1000, 'x') + "|y|"},
        {"bytes are not decoded", "\xef\xbb\xbf" "a\xff\n", "\xef\xbb\xbf" "a\xff|"},
    };
    // clang-format on
    TempTree tree;
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string name = "f" + std::to_string(++n);
        tree.add(name, c.bytes);
        EXPECT_EQ(readAll(tree.path(name)), c.lines);
        // The reference is held to the same table, because the tests below take their expected
        // lines from it.
        EXPECT_EQ(referenceLines(c.bytes), c.lines);
    }
}

TEST(LineReader, AgreesWithTheReferenceAcrossItsReadBlocks) {
    // Ctrl-Z and CRs around the 64 KiB read size and 128-byte block starts.
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i) {
        // 37 and 300 share no factor, so the lengths take every value from 0 to 299 before they
        // repeat, and the line ends keep shifting against the block edges.
        bytes += std::string(static_cast<std::size_t>(i * 37 % 300), 'a' + i % 26);
        bytes += (i % 7 == 0) ? "\r" : "";
        bytes += (i % 11 == 0) ? "\x1a" : "";
        bytes += '\n';
    }
    TempTree tree;
    tree.add("f", bytes);
    EXPECT_EQ(readAll(tree.path("f")), referenceLines(bytes));
}

TEST(LineReader, MissingFileRaisesFileNotFound) {
    TempTree tree;
    try {
        // The constructor itself has to throw; no reader is needed to bring the error out.
        SearchedFile file(tree.path("missing"));
        FAIL() << "opened a missing file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.code(), 2u);
        EXPECT_STREQ(e.what(), "File not found");
    }
}

TEST(LineReader, KeptAndSkippedLinesFollowTheSameRules) {
    // CRs dropped inside what is kept, a Ctrl-Z at a block start in the part not kept.
    const std::string bytes = "ab\r\ncd\ref\n\n" + std::string(1000, 'x') + "\n" +
                              filled(300, {{256, '\x1a'}}) + "\nhidden\n";
    std::vector<std::string> lines;  // as the plain reference cuts them
    const std::string all = referenceLines(bytes);
    // Splitting at the bars works because the input has no '|' of its own. What follows the last
    // bar is empty and is not taken as a line.
    for (std::size_t from = 0, bar; (bar = all.find('|', from)) != std::string::npos;
         from = bar + 1)
        lines.push_back(all.substr(from, bar - from));
    for (std::size_t chunk : {1u, 7u, 65536u}) {
        for (std::size_t keep : {0u, 1u, 2u, 3u, 250u, 5000u}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " keep " + std::to_string(keep));
            std::string expected;
            // The limit counts bytes after the CRs are dropped: "cd\ref" is "cdef", so keep 3
            // gives "cde". With keep 0 each line still gives its bar, as an empty line.
            for (const auto& line : lines) expected += line.substr(0, keep) + "|";
            MemorySource source(bytes, chunk);
            LineReader reader(source);
            std::string kept;
            while (!reader.atEnd()) kept += std::string(reader.readLine(keep)) + "|";
            EXPECT_EQ(kept, expected);
        }
        SCOPED_TRACE("chunk " + std::to_string(chunk) + ", every other line skipped");
        std::string expected;
        // The loop below skips first and then reads, so the lines at indexes 1, 3 and so on are
        // the ones expected.
        for (std::size_t i = 1; i < lines.size(); i += 2) expected += lines[i] + "|";
        MemorySource source(bytes, chunk);
        LineReader reader(source);
        std::string read;
        while (!reader.atEnd()) {
            reader.skipLine();
            // The skipped line may have been the last one, so the end is asked for again before
            // reading.
            if (!reader.atEnd()) read += std::string(reader.readLine()) + "|";
        }
        EXPECT_EQ(read, expected);
    }
}

TEST(LineReader, AFailedReadIsRaisedAfterTheLinesReadWhole) {
    const std::string bytes = "one\r\ntwo\n" + std::string(200, 'x') + "\nlast";
    // The last value equals the size: all bytes are delivered, yet the failure still comes in
    // place of the end, so "last", which has no LF, is not expected as a line.
    for (std::size_t failAt = 0; failAt <= bytes.size(); ++failAt) {
        SCOPED_TRACE("fail at " + std::to_string(failAt));
        // Finds the last LF among the first failAt bytes: 5 gives the LF at offset 4 and so
        // "one\r\n", while 4 gives none and so no lines. Zero is set apart because failAt - 1
        // would wrap round and search the whole string.
        const std::size_t lf = failAt == 0 ? std::string::npos : bytes.rfind('\n', failAt - 1);
        const std::string read = lf == std::string::npos ? "" : bytes.substr(0, lf + 1);
        MemorySource source(bytes, 65536, true, failAt);
        LineReader reader(source);
        std::string lines;
        try {
            while (!reader.atEnd()) lines += std::string(reader.readLine()) + "|";
        } catch (const EInOutError& e) {
            // The message joins the lines already gathered, so one comparison checks the rows, the
            // failure and their order; if nothing is thrown, the message is absent and the
            // comparison fails.
            lines += e.what();
        }
        EXPECT_EQ(lines, referenceLines(read) + "I/O error 1117");
    }
}
