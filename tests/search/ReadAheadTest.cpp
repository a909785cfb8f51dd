// The run with workers reading ahead against the run on one thread: the same rows, statuses
// and error for every tree and every sequence of option changes and stops at turns.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "FailingMount.h"
#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/System.h"
#include "support/TempTree.h"

using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FailingMount;
using trawlet::testing::FakeHost;
using trawlet::testing::SearchWay;
using trawlet::testing::TempTree;

namespace {

// What a host does at the first turn after a given row, or after the status that names the
// n-th scanned file: the same moment in both runs, however differently they reach it.
struct Change {
    enum class What { Stop, Text, Case, Word, Subfolders, Encoding } what;
    enum class After { Row, File } after;
    int count;
    std::string text = {};  // for What::Text
};

std::string describe(const std::vector<Change>& changes) {
    static const char* const kWhat[] = {"stop", "text", "case", "word", "sub-folders", "encoding"};
    std::string out;
    for (const Change& c : changes) {
        out += std::string(kWhat[static_cast<int>(c.what)]) + " after " +
               (c.after == Change::After::Row ? "row " : "file ") + std::to_string(c.count) +
               (c.what == Change::What::Text ? " to '" + c.text + "'" : "") + "; ";
    }
    return out.empty() ? "no change" : out;
}

class ScriptedHost : public FakeHost {
public:
    std::vector<Change> changes;
    bool lineTexts = false;  // shows the hit lines, as the grep format does

    bool wantsLineText() const override { return lineTexts; }
    bool appendWithText(const trawlet::search::Hit& hit, std::string_view line) override {
        append(hit);
        rows.pop_back();
        rows += " [" + std::string(line) + "]\n";
        return true;
    }

    bool append(const trawlet::search::Hit& hit) override {
        FakeHost::append(hit);
        arm(Change::After::Row, rowCount());
        return true;
    }
    void setStatus(std::string_view status) override {
        FakeHost::setStatus(status);
        if (status.rfind("Prohledávaný soubor: ", 0) == 0) arm(Change::After::File, ++m_files);
    }
    void turn() override {
        FakeHost::turn();
        for (const Change* c : m_armed) apply(*c);
        m_armed.clear();
    }

private:
    void arm(Change::After after, std::int64_t count) {
        for (const Change& c : changes)
            if (c.after == after && c.count == count) m_armed.push_back(&c);
    }
    void apply(const Change& c) {
        switch (c.what) {
        case Change::What::Stop: stop = true; break;
        case Change::What::Text: text = c.text; break;
        case Change::What::Case: caseOn = !caseOn; break;
        case Change::What::Word: wordOn = !wordOn; break;
        case Change::What::Subfolders: subfoldersOn = !subfoldersOn; break;
        case Change::What::Encoding:
            encoding = encoding == trawlet::search::FileEncoding::Bytes
                           ? trawlet::search::FileEncoding::Windows1250
                           : trawlet::search::FileEncoding::Bytes;
            break;
        }
    }
    std::int64_t m_files = 0;
    std::vector<const Change*> m_armed;
};

struct Search {
    std::string folder;
    std::string mask = "*.*";
    std::string text = "dog";
    bool subfolders = true;
    bool caseSensitive = false;
    bool wholeWord = false;
    bool lineTexts = false;
    trawlet::search::FileEncoding encoding = trawlet::search::FileEncoding::Bytes;
};

struct Outcome {
    std::string rows, statuses, error;
};

Outcome run(const Search& s, const std::vector<Change>& changes, const SearchWay& options) {
    ScriptedHost host;
    host.root = s.folder;
    host.text = s.text;
    host.subfoldersOn = s.subfolders;
    host.caseOn = s.caseSensitive;
    host.wordOn = s.wholeWord;
    host.changes = changes;
    host.lineTexts = s.lineTexts;
    host.encoding = s.encoding;
    Outcome out;
    try {
        runSearch(host, s.folder, s.mask, options);
    } catch (const trawlet::search::EInOutError& e) {
        out.error = e.what();
    }
    out.rows = host.rows;
    out.statuses = host.statusText();
    return out;
}

// A clock that is always due: a turn at every point each way of running has, so that a
// change comes at the same moment in both.
constexpr std::chrono::nanoseconds kAlwaysDue(0);
const RunOptions kOneThread{.turnInterval = kAlwaysDue, .threads = 1};
const struct Mode {
    const char* name;
    RunOptions options;
} kAhead[] = {
    {"2 readers", {.turnInterval = kAlwaysDue, .threads = 2}},
    {"5 readers", {.turnInterval = kAlwaysDue, .threads = 5}},
    // Files of four pieces and more are split, so most files of the trees are.
    {"3 readers, pieces of 61 bytes", {.turnInterval = kAlwaysDue, .threads = 3, .pieceSize = 61}},
    // Folders listed for the walker by threads of their own, which take turns at them.
    {"4 readers, 3 listers", {.turnInterval = kAlwaysDue, .threads = 4, .listers = 3}},
};

// The run with no workers is held to the reference walk, line by line with a turn at every
// point, and the runs with workers to the run with none.
void expectSameAsOneThread(const Search& s, const std::vector<Change>& changes) {
    const Outcome expected = run(s, changes, kOneThread);
    {
        SCOPED_TRACE("line by line, " + describe(changes));
        const Outcome lineByLine = run(s, changes, trawlet::testing::kEveryTurn);
        EXPECT_EQ(lineByLine.error, expected.error);
        EXPECT_EQ(lineByLine.rows, expected.rows);
        EXPECT_EQ(lineByLine.statuses, expected.statuses);
    }
    for (const Mode& mode : kAhead) {
        SCOPED_TRACE(std::string(mode.name) + ", " + describe(changes));
        const Outcome got = run(s, changes, mode.options);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.statuses, expected.statuses);
        EXPECT_EQ(got.rows, expected.rows);
    }
}

std::string lines(int count, const std::function<std::string(int)>& line) {
    std::string out;
    for (int i = 1; i <= count; ++i) out += line(i);
    return out;
}

// The changes every tree of the table meets, one sequence at a time.
const std::vector<std::vector<Change>> kChanges = {
    {},
    {{Change::What::Stop, Change::After::Row, 3}},
    {{Change::What::Stop, Change::After::File, 4}},
    {{Change::What::Text, Change::After::Row, 2, "cat"}},
    {{Change::What::Text, Change::After::File, 1, "DOG "}},
    {{Change::What::Case, Change::After::Row, 1}},
    {{Change::What::Word, Change::After::Row, 4}},
    {{Change::What::Subfolders, Change::After::Row, 2}},
    {{Change::What::Subfolders, Change::After::File, 1},
     {Change::What::Subfolders, Change::After::File, 3}},
    {{Change::What::Case, Change::After::Row, 2},
     {Change::What::Word, Change::After::Row, 3},
     {Change::What::Text, Change::After::Row, 5, "Dog"},
     {Change::What::Case, Change::After::File, 3},
     {Change::What::Subfolders, Change::After::File, 5},
     {Change::What::Stop, Change::After::Row, 60}},
};

}  // namespace

TEST(ReadAhead, SameAsOneThreadOnATableOfTrees) {
    const struct {
        const char* name;
        std::function<void(TempTree&)> build;
        const char* mask = "*.*";
        bool lineTexts = false;
        bool large = false;  // meets only some of the changes
    } kTrees[] = {
        {"deep",
         [](TempTree& t) {
             std::string path;
             for (int i = 0; i < 25; ++i) {
                 path += "d" + std::to_string(i) + "/";
                 t.add(path + "f.txt", "dog\nthe Dog runs\ncat\n");
             }
         }},
        {"wide",
         [](TempTree& t) {
             for (int i = 0; i < 150; ++i)
                 t.add("f" + std::to_string(i) + ".txt", i % 3 ? "a dog \n" : "cat\nDOG\n");
             for (int i = 0; i < 30; ++i)
                 for (int j = 0; j < 3; ++j)
                     t.add("s" + std::to_string(i) + "/g" + std::to_string(j), "hotdog dog\n");
         }},
        {"empty folders",
         [](TempTree& t) {
             for (int i = 0; i < 40; ++i) {
                 t.addFolder("e" + std::to_string(i) + "/deeper");
                 if (i % 7 == 0) t.add("e" + std::to_string(i) + "/x.txt", "dog\n");
             }
         }},
        {"many tiny files",
         [](TempTree& t) {
             for (int i = 0; i < 1500; ++i)
                 t.add("t" + std::to_string(i % 15) + "/" + std::to_string(i),
                       i % 4 ? "dog\n" : "");
         },
         "*.*", false, true},
        {"one big file",
         [](TempTree& t) {
             // More hit rows than the readers keep for the run's own file, in many blocks.
             t.add("a.txt", "dog\n");
             t.add("big.txt", lines(160000, [](int i) {
                       return i % 2 ? "the dog runs " + std::to_string(i) + "\n" : "Dog\r\n";
                   }));
             t.add("c.txt", "last dog \n");
         },
         "*.*", true, true},
        {"line ends and Ctrl-Z",
         [](TempTree& t) {
             t.add("cr.txt", "dog\rcat\r\nthe d\rog \ndog\n");
             // Ctrl-Z inside a line ends the input only at a 128-byte block start.
             std::string z = lines(40, [](int) { return std::string("dog 0123456789\n"); });
             z[200] = 0x1A;
             z[384] = 0x1A;
             t.add("z.txt", z);
             t.add("zz.txt",
                   "dog\n\x1a"
                   "dog\n");
         },
         "*.*", true},
        {"hidden entries and a mask",
         [](TempTree& t) {
             t.add("a.txt", "dog\n").add(".h.txt", "dog\n").add(".git/g.txt", "dog\n");
             t.add("b.log", "dog\n").add("sub/c.txt", "dog\n").add("sub/d.log", "dog\n");
         },
         "*.txt"},
        {"a mask with a folder part",
         [](TempTree& t) {
             t.add("a.txt", "dog\n").add("b.txt", "dog\n").addFolder("c.txt");
             t.add("sub/a.txt", "the dog\n").add("sub/c.txt", "dog\n").add("sub/d/a.txt", "Dog\n");
         },
         "sub/*.txt"},
    };
    for (const auto& tree : kTrees) {
        SCOPED_TRACE(tree.name);
        TempTree t;
        tree.build(t);
        const Search search{.folder = t.root(), .mask = tree.mask, .lineTexts = tree.lineTexts};
        // A large tree meets no change, a stop, a case change in a file, the sub-folder
        // option changed twice, and all at once.
        for (std::size_t i = 0; i < kChanges.size(); ++i)
            if (!tree.large || i == 0 || i == 1 || i == 5 || i == 8 || i == 9)
                expectSameAsOneThread(search, kChanges[i]);
    }
}

TEST(ReadAhead, SameAsOneThreadOnRandomTrees) {
    // Czech words too: letters beyond ASCII in both cases, where case is ignored.
    const char* const kWords[] = {"dog",
                                  "Dog",
                                  "DOG",
                                  "cat",
                                  "hotdog",
                                  " ",
                                  "  ",
                                  "\r",
                                  "a",
                                  "the dog runs",
                                  "p\xc5\x99\xc3\xadli\xc5\xa1",
                                  "P\xc5\x98\xc3\x8dLI\xc5\xa0",
                                  "\xc5\x99"
                                  "eka"};
    const char* const kTexts[] = {
        "dog", "Dog", "cat", "", "og d", "p\xc5\x99\xc3\xadli\xc5\xa1", "\xc5\x98"};
    std::mt19937 random(20240613);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempTree t;
        std::function<void(const std::string&, int)> fill = [&](const std::string& at, int depth) {
            for (int f = below(6); f > 0; --f) {
                std::string bytes;
                for (int w = below(80); w > 0; --w) {
                    bytes += kWords[below(std::size(kWords))];
                    bytes += below(3) ? " " : "\n";
                }
                const std::string name =
                    (below(8) ? "" : ".") + std::to_string(below(100)) + (below(4) ? ".txt" : "");
                t.add(at + name, bytes);
            }
            if (depth == 0) return;
            for (int d = below(4); d > 0; --d)
                fill(at + (below(10) ? "F" : ".f") + std::to_string(below(50)) + "/", depth - 1);
        };
        fill("", 3);
        Search search{.folder = t.root(),
                      .mask = below(4) ? "*.*" : "*.txt",
                      .text = kTexts[below(std::size(kTexts))],
                      .subfolders = below(4) != 0,
                      .caseSensitive = below(2) != 0,
                      .wholeWord = below(3) == 0,
                      .lineTexts = below(3) == 0};
        std::vector<Change> changes;
        for (int c = below(4); c > 0; --c) {
            Change change{static_cast<Change::What>(below(5)),
                          below(2) ? Change::After::Row : Change::After::File, 1 + below(12)};
            if (change.what == Change::What::Text) change.text = kTexts[below(std::size(kTexts))];
            changes.push_back(change);
        }
        expectSameAsOneThread(search, changes);
        if (HasFailure()) return;
    }
}

TEST(ReadAhead, SameAsOneThreadWhereOneFileHasMoreHitsThanTheReadAheadHolds) {
    // 300,000 hit lines of 60 bytes with their text: more than the readers may hold for the
    // run's current file, and for the files after it, so that readers wait for the run.
    TempTree t;
    const std::string line = "dog " + std::string(55, 'x') + "\n";
    std::string big;
    for (int i = 0; i < 300000; ++i) big += line;
    t.add("a.txt", "dog\n").add("b.txt", big).add("c.txt", big).add("d.txt", "dog\n");
    const Search search{.folder = t.root(), .subfolders = false, .lineTexts = true};
    expectSameAsOneThread(search, {});
    expectSameAsOneThread(search, {{Change::What::Stop, Change::After::Row, 450000}});
}

TEST(ReadAhead, SameAsOneThreadWhereFilesFail) {
    // Rows of the lines before a failed read, then its error; nothing of the files after it.
    const std::string bytes = lines(3000, [](int i) { return i % 100 ? "cat\n" : "dog\n"; });
    FailingMount fs;
    fs.add("a.txt", bytes).add("b.txt", bytes, 6000).add("c.txt", bytes).add("d.txt", bytes, 0);
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    const Search search{.folder = fs.root(), .subfolders = false};
    for (const auto& changes : kChanges) expectSameAsOneThread(search, changes);
}

TEST(ReadAhead, SameAsOneThreadWhereFilesAreUnreadable) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutPermissionBits());
    TempTree t;
    t.add("a.txt", "dog\n").add("b.txt", "dog\n").add("sub/c.txt", "dog\n").add("sub/d", "x");
    trawlet::testing::setMode(t.path("sub/c.txt"), 0);
    expectSameAsOneThread({.folder = t.root()}, {});
    expectSameAsOneThread({.folder = t.root()}, {{Change::What::Stop, Change::After::Row, 2}});
}

TEST(ReadAhead, SameAsOneThreadOnRandomTreesOfFilesInTheirOwnEncodings) {
    // UTF-8 and Windows-1250 words, so that lines of both and lines that mix them occur.
    const char* const kWords[] = {
        "dog",  "k\xC5\xAF\xC5\x88", "K\xC5\xAE\xC5\x87", "k\xF9\xF2", "\x1A", "\r", " ", "hotdog",
        "\xE8", "the dog runs"};
    const char* const kTexts[] = {"dog", "k\xC5\xAF\xC5\x88", "\xC4\x8D", "og d"};
    std::mt19937 random(20270103);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempTree t;
        for (int f = 1 + below(12); f > 0; --f) {
            std::string bytes;
            for (int w = below(f == 1 ? 4000 : 80); w > 0; --w) {
                bytes += kWords[below(std::size(kWords))];
                bytes += below(3) ? " " : "\n";
            }
            const int form = below(4);
            if (form == 1) bytes = "\xEF\xBB\xBF" + bytes;
            if (form == 2) {
                // Each byte as a UTF-16LE unit: Latin-1, with a mark.
                std::string units = "\xFF\xFE";
                for (char c : bytes) units += std::string{c, '\0'};
                bytes = units;
            }
            t.add((below(3) ? "" : "sub/") + std::to_string(f) + ".txt", bytes);
        }
        Search search{.folder = t.root(),
                      .text = kTexts[below(std::size(kTexts))],
                      .caseSensitive = below(2) != 0,
                      .wholeWord = below(3) == 0,
                      .lineTexts = below(3) == 0,
                      .encoding = below(4) ? trawlet::search::FileEncoding::Windows1250
                                           : trawlet::search::FileEncoding::Bytes};
        std::vector<Change> changes;
        for (int c = below(4); c > 0; --c) {
            Change change{static_cast<Change::What>(below(6)),
                          below(2) ? Change::After::Row : Change::After::File, 1 + below(12)};
            if (change.what == Change::What::Text) change.text = kTexts[below(std::size(kTexts))];
            changes.push_back(change);
        }
        expectSameAsOneThread(search, changes);
        if (HasFailure()) return;
    }
}
