/*
 * Runs findtext on small files and checks the rows it records, the turns it takes and the errors
 * it raises. A FakeHost supplies the text and the options, and an action tied to a turn number can
 * change them between two chosen lines. Turn counts are checked only under kEveryTurn; other tests
 * repeat the search with default RunOptions and expect the same rows or error. Rows and counters
 * add up over a host's life, so cases that need a clean start make their own host.
 */
#include <gtest/gtest.h>

#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "support/System.h"
#include "support/TempTree.h"

using trawlet::search::EInOutError;
using trawlet::search::findtext;
using trawlet::search::RunOptions;
using trawlet::testing::FakeHost;
using trawlet::testing::kEveryTurn;
using trawlet::testing::SearchWay;
using trawlet::testing::TempTree;

namespace {

class FindText : public ::testing::Test {
protected:
    FindText() { host.root = tree.root(); }
    // Returns all rows the host has gathered so far, not just those of this file, so a second
    // call's expected text must begin with the first call's rows.
    std::string scan(const std::string& name, std::string_view bytes,
                     const SearchWay& options = kEveryTurn) {
        tree.add(name, bytes);
        findtext(host, tree.path(name), options);
        return host.rows;
    }
    TempTree tree;
    FakeHost host;
};

}  // namespace

// A whole-word hit after a space is reported at that space: in "the dog x" the d is byte 5, yet
// the row says 4. At the start of a line there is no space to count, so "dog runs" gives 1.
TEST_F(FindText, TwoTurnsPerLineAndAThirdUnderTheLeadingSpaceRule) {
    host.text = "dog";
    host.wordOn = true;
    // "dog runs" begins with the text (2 turns); "the dog x" and "none" do not (3 each).
    EXPECT_EQ(scan("f.txt", "dog runs\nthe dog x\nnone\n"), "1 f.txt 1 1\n2 f.txt 2 4\n");
    EXPECT_EQ(host.turns, 8);
    EXPECT_EQ(host.textReads, 1);
}

TEST_F(FindText, StopAtAChosenTurn) {
    const struct {
        const char* name;
        int stopAt;
        const char* rows;
        int turns;
    } kCases[] = {
        // Turn 1 comes before line 1 is read: the line is read, its hit not recorded.
        {"before the first line", 1, "", 1},
        // Turn 2 follows line 1's hit; line 2 is read after one more turn, then dropped.
        {"after the first hit", 2, "1 f.txt 1 1\n", 3},
        {"before the second line", 3, "1 f.txt 1 1\n", 3},
        {"never", 0, "1 f.txt 1 1\n2 f.txt 2 1\n", 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        FakeHost fresh;
        fresh.root = tree.root();
        fresh.text = "dog";
        // Turns count from 1, so a stopAt of 0 installs no action and the run goes to its end: two
        // lines at two turns each make 4.
        if (c.stopAt) fresh.atTurn[c.stopAt] = [&] { fresh.stop = true; };
        tree.add("f.txt", "dog 1\ndog 2\n");
        findtext(fresh, tree.path("f.txt"), kEveryTurn);
        EXPECT_EQ(fresh.rows, c.rows);
        EXPECT_EQ(fresh.turns, c.turns);
    }
}

TEST_F(FindText, StopBeforeTheFileIsNotEvenOpened) {
    host.text = "dog";
    host.stop = true;
    // A missing file would raise if it were opened.
    findtext(host, tree.path("missing.txt"), kEveryTurn);
    EXPECT_EQ(host.turns, 0);
    // The text is read once even when the stop is already set and no line is scanned.
    EXPECT_EQ(host.textReads, 1);
}

TEST_F(FindText, CaseTurnedOnDuringAFileKeepsTheHeldTextFolded) {
    host.text = "Dog";
    host.atTurn[2] = [&] { host.caseOn = true; };  // after line 1
    // Line 1 is folded and found; from line 2 on lines are not folded, the text still is.
    EXPECT_EQ(scan("f.txt", "DOG\nDog\ndog\n"), "1 f.txt 1 1\n2 f.txt 3 1\n");
}

// Both rows say 4 for different reasons: in "hotdogs" it is the d itself, in "the dog x" the space
// before the word.
TEST_F(FindText, WholeWordIsReadOnEveryLine) {
    host.text = "dog";
    host.atTurn[2] = [&] { host.wordOn = true; };
    EXPECT_EQ(scan("f.txt", "hotdogs\nhotdogs\nthe dog x\n"), "1 f.txt 1 4\n2 f.txt 3 4\n");
}

TEST_F(FindText, CaseInsensitiveWholeWordUsesTheFoldedLine) {
    host.text = "Dog";
    host.wordOn = true;
    EXPECT_EQ(scan("a.txt", "THE DOG RUNS\n"), "1 a.txt 1 4\n");
    host.caseOn = true;
    // The unchanged rows mean b.txt added none: unfolded, "Dog" is not in "THE DOG RUNS".
    EXPECT_EQ(scan("b.txt", "THE DOG RUNS\n"), "1 a.txt 1 4\n");
}

TEST_F(FindText, EveryTurnAndTimeSlicedGiveTheSameRows) {
    // clang-format off
    const std::string bytes =
        "the dog runs\r\ndog\nDOG x\n\xef\xbb\xbf" "dog y\n" + std::string(3000, 'q') +
        " dog \n" + std::string(5000, 'r') + "\r dog \r\n" + "\x1a" + "dog\n";
    // clang-format on
    for (bool cs : {false, true}) {
        for (bool ww : {false, true}) {
            for (bool text : {false, true}) {
                FakeHost plain, fast;
                plain.text = fast.text = "dog";
                plain.caseOn = fast.caseOn = cs;
                plain.wordOn = fast.wordOn = ww;
                plain.lineTextOn = fast.lineTextOn = text;
                tree.add("f.txt", bytes);
                findtext(plain, tree.path("f.txt"), kEveryTurn);
                findtext(fast, tree.path("f.txt"));
                EXPECT_EQ(fast.rows, plain.rows) << "case " << cs << " word " << ww;
                // Without this, two searches that both found nothing would pass as equal.
                EXPECT_NE(plain.rows, "");
            }
        }
    }
    // The hit line as the line reader gives it: its CRs dropped, at most 4096 bytes.
    FakeHost lines;
    lines.text = "dog";
    lines.lineTextOn = true;
    findtext(lines, tree.path("f.txt"), kEveryTurn);
    // The position counts bytes of the raw line: 5000 r's, the CR and a space put the d at 5002,
    // past the end of the 4096 bytes of text handed over.
    EXPECT_NE(lines.rows.find(" 6 5002 [" + std::string(4096, 'r') + "]\n"), std::string::npos);
    EXPECT_NE(lines.rows.find(" 1 5 [the dog runs]\n"), std::string::npos);
}

TEST_F(FindText, MissingFileRaisesFileNotFoundInBothModes) {
    host.text = "x";
    for (const SearchWay& options : {SearchWay(kEveryTurn), SearchWay(RunOptions{})}) {
        try {
            findtext(host, tree.path("gone.txt"), options);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "File not found");
            EXPECT_EQ(e.file(), tree.path("gone.txt"));  // what the command-line tool names
        }
    }
}

TEST_F(FindText, UnreadableFileRaisesAccessDenied) {
    // Mode 0 keeps no one out where permission bits are not enforced, as for root; the file would
    // open and no error would come.
    TRAWLET_SKIP_IF(trawlet::testing::withoutPermissionBits());
    host.text = "x";
    tree.add("locked.txt", "x\n");
    trawlet::testing::setMode(tree.path("locked.txt"), 0);
    for (const SearchWay& options : {SearchWay(kEveryTurn), SearchWay(RunOptions{})}) {
        try {
            findtext(host, tree.path("locked.txt"), options);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.code(), 5u);
            EXPECT_STREQ(e.what(), "File access denied");
        }
    }
}
