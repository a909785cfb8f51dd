/*
 * Runs whole searches over small trees built on disk and checks what a user would see of them: the
 * numbered rows, the status lines and the turns the host is given. Each test arranges files and a
 * fake host, then calls runSearch, which calls back into that host as it walks. Hooks set
 * beforehand, keyed by turn or by result row, change the tree, the text, the options or the stop
 * flag at an exact moment of the run. The host gathers rows and statuses and keeps them from one
 * run to the next, so loops either clear them or make a fresh host. The last tests check
 * folderValue, which replaces a typed path's parts with the names stored on disk.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/FolderValue.h"
#include "search/Search.h"
#include "support/System.h"
#include "support/TempTree.h"

using trawlet::search::EInOutError;
using trawlet::search::folderValue;
using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::search::TurnPolicy;
using trawlet::testing::FakeHost;
using trawlet::testing::fsPath;
using trawlet::testing::kEveryTurn;
using trawlet::testing::SearchWay;
using trawlet::testing::TempTree;

namespace {

// Time-sliced, everything on the host's thread: for runs whose tree changes under them.
const RunOptions kOneThread{.threads = 1};

// The tree whose top/b the link tests swap for a link, and the folder outside it.
void addLinkSwapTree(TempTree& tree) {
    // Names and places matter here: top/a sorts before top/b, so the row of x.txt comes while
    // top/b is still unvisited. y.txt belongs to the file pass of top/b and z.txt to its
    // sub-folder pass. The name "theirs" occurs only outside top, so a row holding it shows that a
    // link was followed.
    tree.add("top/a/x.txt", "x\n")
        .add("top/b/y.txt", "x\n")
        .add("top/b/sub/z.txt", "x\n")
        .add("elsewhere/theirs.txt", "x\n")
        .add("elsewhere/deeper/theirs.txt", "x\n");
}

// Filled with designated initializers, so a test names just the fields it cares about, in this
// order. Left alone, a request takes files of any name and stays in the one folder.
struct RunRequest {
    std::string folder;
    std::string mask = "*.*";
    std::string text;
    bool subfolders = false;
};

// GoogleTest builds a new fixture for each test, so tree and host start empty each time. Within
// one test they are shared by all its runs.
class SearchRun : public ::testing::Test {
protected:
    // Rows and statuses are expected relative to this root, even when the searched folder lies
    // deeper: a run on top/ still reports "top/a/x.txt".
    SearchRun() { host.root = tree.root(); }
    // Sets the host's text and sub-folder option anew on each call, undoing what a hook changed in
    // an earlier run. Rows, statuses, turn counts and hooks are left as they are. The default way
    // gives a turn at every possible point, which is what tests that count turns rely on.
    void run(const RunRequest& r, const SearchWay& options = kEveryTurn) {
        host.text = r.text;
        host.subfoldersOn = r.subfolders;
        runSearch(host, r.folder, r.mask, options);
    }
    // The files named in the status line, in the order they were scanned.
    std::string scanned() const {
        std::string out;
        // Must match the host's status text byte for byte; otherwise no status qualifies and the
        // result is empty.
        const std::string prefix = "Prohledávaný soubor: ";
        for (const auto& s : host.statuses)
            if (s.rfind(prefix, 0) == 0) out += s.substr(prefix.size()) + "\n";
        return out;
    }
    TempTree tree;
    FakeHost host;
};

}  // namespace

// Row numbers run on across files, while lines and columns count from 1 within a file: "dog" in
// "the dog runs" starts at column 5, and in "hotdogs" at column 4.
TEST_F(SearchRun, RowsAcrossFilesInWalkOrder) {
    tree.add("a.txt", "dog\nthe dog runs\n").add("sub/b.txt", "hotdogs\r\n");
    run({.folder = tree.root(), .mask = "*.*", .text = "dog", .subfolders = true});
    EXPECT_EQ(host.rows,
              "1 a.txt 1 1\n"
              "2 a.txt 2 5\n"
              "3 sub/b.txt 1 4\n");
    EXPECT_EQ(host.statusText(),
              "Začínám hledat\n"
              "Prohledávaný soubor: a.txt\n"
              "Prohledávaný soubor: sub/b.txt\n"
              "Hledání dokončeno\n");
}

// Files are empty on purpose: they yield no row, yet each is still announced, so the statuses
// alone give the order. They are added out of order, and a.txt before B.txt shows that sorting
// passes over letter case.
TEST_F(SearchRun, FilesFirstThenEachSubFolderDepthFirst) {
    tree.add("z/1.txt", "")
        .add("z/y/2.txt", "")
        .add("B.txt", "")
        .add("a.txt", "")
        .add("m/3.txt", "");
    run({.folder = tree.root(), .text = "x", .subfolders = true});
    EXPECT_EQ(scanned(), "a.txt\nB.txt\nm/3.txt\nz/1.txt\nz/y/2.txt\n");
}

// The scanned list proves both halves: hidden files, links to files and read-only folders count,
// while hidden folders, links to folders, dangling links and pipes are left out without an error.
TEST_F(SearchRun, WhichEntriesAreScannedAndWalked) {
    tree.add("plain.txt", "")
        .add(".hidden.txt", "")
        .add(".git/in-git.txt", "")
        .add(".hid/in-hidden.txt", "")
        .add("ro/in-readonly.txt", "")
        .add("real/r.txt", "");
    TRAWLET_SKIP_IF(trawlet::testing::withoutFifos());
    TRAWLET_SKIP_IF(trawlet::testing::withoutSymbolicLinks());
    // Mode 0555 lets the folder be listed and entered but not written to, which is enough for a
    // search.
    trawlet::testing::setMode(tree.path("ro"), 0555);
    // If this link were walked, r.txt would be scanned a second time, as link-to-folder/r.txt.
    std::filesystem::create_directory_symlink(fsPath(tree.path("real")),
                                              fsPath(tree.path("link-to-folder")));
    std::filesystem::create_symlink(fsPath(tree.path("plain.txt")),
                                    fsPath(tree.path("link-to-file.txt")));
    // The target is never created, so the listing shows a name that cannot be opened. It is passed
    // over, unlike a regular file that vanishes after its listing, which ends the run.
    std::filesystem::create_symlink(fsPath(tree.path("nowhere")),
                                    fsPath(tree.path("dangling.txt")));
    ASSERT_TRUE(trawlet::testing::makeFifo(tree.path("pipe.txt")));  // opening it would block
    run({.folder = tree.root(), .text = "x", .subfolders = true});
    EXPECT_EQ(scanned(),
              ".hidden.txt\nlink-to-file.txt\nplain.txt\nreal/r.txt\nro/in-readonly.txt\n");
}

// The whole mask applies in the starting folder and its last part in each folder below. "*.*" also
// takes names without a dot, as noext shows.
TEST_F(SearchRun, MaskAtTheTopAndItsNamePartBelow) {
    tree.add("a.txt", "")
        .add("a.log", "")
        .add("noext", "")
        .add("sub/b.txt", "")
        .add("sub/c.log", "");
    const struct {
        const char* mask;
        const char* scanned;
    } kCases[] = {
        {"*.txt", "a.txt\nsub/b.txt\n"},
        {"*.*", "a.log\na.txt\nnoext\nsub/b.txt\nsub/c.log\n"},
        {"", ""},  // lists "folder/", which finds nothing; sub-folders are still walked
        // The folder part picks where the top level lists, and a name listed there is the
        // top's own file of that name: there is no c.log in the top.
        {"sub/*.log", "sub/c.log\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mask);
        // Without this, the statuses of the previous mask would be counted into this one's list.
        host.statuses.clear();
        run({.folder = tree.root(), .mask = c.mask, .text = "x", .subfolders = true});
        EXPECT_EQ(scanned(), c.scanned);
        EXPECT_EQ(host.statuses.back(), "Hledání dokončeno");
    }
}

// By the turn count, r.txt takes turns 1 to 3 and sub1/s.txt takes 4 to 6, so the switch falls
// just before sub1 asks for the option.
TEST_F(SearchRun, SubFolderOptionReadOncePerFolderAfterItsFiles) {
    tree.add("r.txt", "x\n")
        .add("sub1/s.txt", "x\n")
        .add("sub1/deep/d.txt", "x\n")
        .add("sub2/t.txt", "x\n");
    // Each file: two turns for its line, one after it; turn 6 follows sub1/s.txt.
    host.atTurn[6] = [&] { host.subfoldersOn = false; };
    run({.folder = tree.root(), .text = "q", .subfolders = true});
    // sub1's own pass reads "off"; the top's pass had read "on" and goes on to sub2.
    EXPECT_EQ(scanned(), "r.txt\nsub1/s.txt\nsub2/t.txt\n");
    // One read each for the top, sub1 and sub2. The folder sub1/deep is not entered, so it asks
    // nothing.
    EXPECT_EQ(host.subfolderReads, 3);
}

// Both files hold the same line, so the column tells which word was searched for: "cat" is at 1
// and "dog" at 5.
TEST_F(SearchRun, TextIsReadAtEachFileStart) {
    tree.add("a.txt", "cat dog\n").add("b.txt", "cat dog\n");
    host.atTurn[3] = [&] { host.text = "dog"; };  // the walk's turn after a.txt
    run({.folder = tree.root(), .text = "cat"});
    EXPECT_EQ(host.rows, "1 a.txt 1 1\n2 b.txt 1 5\n");
}

// Two more hits wait in the same file, another file beside it and another branch above; none may
// show up once the flag is set. The stopped run still reports its end first, then the
// interruption.
TEST_F(SearchRun, StopDeepInTheTreeUnwindsWithoutScanningMore) {
    tree.add("a/b/c/deep.txt", "x\nx\nx\n").add("a/b/c/later.txt", "x\n").add("z/z.txt", "x\n");
    host.atTurn[2] = [&] { host.stop = true; };  // after the first line's hit
    run({.folder = tree.root(), .text = "x", .subfolders = true});
    EXPECT_EQ(host.rows, "1 a/b/c/deep.txt 1 1\n");
    EXPECT_EQ(host.statusText(),
              "Začínám hledat\n"
              "Prohledávaný soubor: a/b/c/deep.txt\n"
              "Hledání dokončeno\n"
              "Hledání přerušeno\n");
}

// The file has a single line, so at turn 2 nothing remains to be skipped. The stop must be
// reported all the same.
TEST_F(SearchRun, StopDuringTheLastFileStillSaysInterrupted) {
    tree.add("only.txt", "x\n");
    host.atTurn[2] = [&] { host.stop = true; };
    run({.folder = tree.root(), .text = "x"});
    EXPECT_EQ(host.statuses.back(), "Hledání přerušeno");
}

// Between its listing and its open a file may become something else; the open file decides,
// on either way through the layer (a look at once, or the first read where the listing
// vouched for a regular file). The swap comes with the first file's row.
TEST_F(SearchRun, AFileReplacedAfterItsListingIsTakenForWhatItIsNow) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutFifos());
    TRAWLET_SKIP_IF(trawlet::testing::withoutSymbolicLinks());
    namespace fs = std::filesystem;
    const std::string pastOneBlock =
        std::string(3 << 20, 'y') + "\nx\n";  // more than one read block
    // The replacement keeps the length at 4096: 4094 bytes of 'y', then "x" at column 4095 and the
    // newline as the very last byte.
    std::string page(4096, 'y');              // exactly one page
    page.replace(4094, 2, "x\n");
    // A device or pipe in place of b.txt is passed over and c.txt is still scanned; a folder ends
    // the run with an error; a regular file is searched with its new content.
    const struct {
        const char* name;
        std::function<void(const std::string&)> replace;
        const char* rows;
        const char* error;  // null when the run completes
    } kCases[] = {
        {"by a FIFO", [](const std::string& p) { ASSERT_TRUE(trawlet::testing::makeFifo(p)); },
         "1 a.txt 1 1\n2 c.txt 1 1\n", nullptr},
        {"by a folder", [](const std::string& p) { fs::create_directory(fsPath(p)); },
         "1 a.txt 1 1\n", "File access denied"},
        {"by a link to an endless device",
         [](const std::string& p) { fs::create_symlink("/dev/zero", fsPath(p)); },
         "1 a.txt 1 1\n2 c.txt 1 1\n", nullptr},
        {"by a file larger than a read block",
         [&](const std::string& p) { std::ofstream(p, std::ios::binary) << pastOneBlock; },
         "1 a.txt 1 1\n2 b.txt 2 1\n3 c.txt 1 1\n", nullptr},
        {"by a file of exactly one page",
         [&](const std::string& p) { std::ofstream(p, std::ios::binary) << page; },
         "1 a.txt 1 1\n2 b.txt 1 4095\n3 c.txt 1 1\n", nullptr},
    };
    for (const auto& c : kCases) {
        for (const SearchWay& options : {SearchWay(kEveryTurn), SearchWay(kOneThread)}) {
            SCOPED_TRACE(std::string(c.name) + (options.everyTurn ? ", every point" : ""));
            // Puts b.txt back after the previous pass removed it. Its text "no" has no hit, so a
            // row for b.txt can come only from the replacement.
            tree.add("a.txt", "x\n").add("b.txt", "no\n").add("c.txt", "x\n");
            FakeHost fresh;
            fresh.root = tree.root();
            fresh.text = "x";
            // Row 1 is the hit in a.txt, when b.txt has been listed but not yet scanned. Later
            // rows must not swap again, or the replacement itself would be replaced in mid-run.
            fresh.onResult = [&](std::int64_t row) {
                if (row != 1) return;
                // The name has to be free first, since creating a pipe, folder or link fails on an
                // existing one.
                fs::remove(fsPath(tree.path("b.txt")));
                c.replace(tree.path("b.txt"));
            };
            try {
                runSearch(fresh, tree.root(), "*.*", options);
                // Reached only when the run completes, so it fails the case that expects an error.
                EXPECT_EQ(c.error, nullptr) << "no error";
            } catch (const EInOutError& e) {
                // EXPECT_STREQ holds null to differ from any string, so an error in a case that
                // expects none fails here.
                EXPECT_STREQ(e.what(), c.error);
            }
            // Checked after a failed run too: rows reported before the error stay with the host.
            EXPECT_EQ(fresh.rows, c.rows);
            // remove_all because b.txt may be a folder by now; a link is removed itself, not its
            // target.
            fs::remove_all(fsPath(tree.path("b.txt")));
        }
    }
}

// A missing file is not skipped like a pipe: the error leaves runSearch and c.txt is not reached.
TEST_F(SearchRun, AFileThatVanishesAfterItsListingEndsTheRunWithItsError) {
    tree.add("a.txt", "x\n").add("b.txt", "x\n").add("c.txt", "x\n");
    host.onResult = [&](std::int64_t) { std::remove(tree.path("b.txt").c_str()); };
    // One thread: readers ahead of the run may have read b.txt before it went.
    for (const SearchWay& options : {SearchWay(kEveryTurn), SearchWay(kOneThread)}) {
        SCOPED_TRACE(options.everyTurn ? "every point" : "time-sliced");
        host.rows.clear();
        host.statuses.clear();
        // The hook of the first pass deleted it, and the listing must contain it again.
        tree.add("b.txt", "x\n");
        try {
            run({.folder = tree.root(), .text = "x"}, options);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_STREQ(e.what(), "File not found");
        }
        // The last status is still that of a.txt: the open fails before b.txt is announced, and no
        // closing line follows an error.
        EXPECT_EQ(host.statuses.back(), "Prohledávaný soubor: a.txt");
    }
}

TEST_F(SearchRun, AFolderMadeWhileTheFilesAreScannedIsWalked) {
    // The sub-folder pass may take the file pass's entries only while the folder is as it
    // was; let a folder at rest qualify, as a long-untouched one does outside tests.
    trawlet::testing::letListingsReuse(std::chrono::milliseconds(20), std::chrono::seconds(60));
    for (const char* mask : {"*.*", "*.txt"}) {
        SCOPED_TRACE(mask);
        // A tree for each mask, as new/ must not exist when the run starts.
        TempTree local;
        local.add("a.txt", "x\n").add("old/b.txt", "x\n");
        FakeHost fresh;
        fresh.root = local.root();
        fresh.text = "x";
        fresh.subfoldersOn = true;
        // Adds the folder once the top's files are being scanned, so entries remembered from the
        // file pass lack it. Being sorted before old/, it must give row 2.
        fresh.onResult = [&](std::int64_t row) {
            if (row == 1) local.add("new/c.txt", "x\n");
        };
        // Waits well past the 20 ms set above, so that the folder counts as at rest and its
        // listing may be reused. Without the wait the test would not reach that case.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        runSearch(fresh, local.root(), mask, kOneThread);
        EXPECT_EQ(fresh.rows, "1 a.txt 1 1\n2 new/c.txt 1 1\n3 old/b.txt 1 1\n");
    }
    // The setting outlives this test, so it is put back for those that follow.
    trawlet::testing::restoreListingReuse();
}

// Each level adds "d/" to the path, so at the full 1000 levels the name in the row is 2005
// characters long. The helper decides how many levels are really built.
TEST_F(SearchRun, ATreeAThousandFoldersDeep) {
    std::string deep;
    for (int i = 0; i < trawlet::testing::deepTreeLevels(1000); ++i) deep += "d/";
    tree.add(deep + "f.txt", "the x\n");
    run({.folder = tree.root(), .text = "x", .subfolders = true}, RunOptions{});
    EXPECT_EQ(host.rows, "1 " + deep + "f.txt 1 5\n");
}

// Characters that are wildcards, separators or forbidden on Windows must be taken as plain bytes,
// both when the walk enters a folder and when the user names it.
TEST_F(SearchRun, WildcardAndWindowsBytesInFolderAndFileNames) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutAnyBytesInNames());
    // "What!" sorts before "What?": a pattern "What?" would take it first.
    const char* const kNames[] = {"What!",  "What?",   "Really?", "st*r", "back\\slash",
                                  "co:lon", "quo\"te", "<angle>", "pi|pe"};
    for (const std::string name : kNames) tree.add(name + "/" + name + ".txt", "x\n");
    run({.folder = tree.root(), .text = "x", .subfolders = true}, RunOptions{});
    EXPECT_EQ(host.rows,
              "1 <angle>/<angle>.txt 1 1\n"
              "2 back\\slash/back\\slash.txt 1 1\n"
              "3 co:lon/co:lon.txt 1 1\n"
              "4 pi|pe/pi|pe.txt 1 1\n"
              "5 quo\"te/quo\"te.txt 1 1\n"
              "6 Really?/Really?.txt 1 1\n"
              "7 st*r/st*r.txt 1 1\n"
              "8 What!/What!.txt 1 1\n"
              "9 What?/What?.txt 1 1\n");
    // Each one as the folder the user names.
    for (const std::string name : kNames) {
        SCOPED_TRACE(name);
        host.rows.clear();
        host.statuses.clear();
        run({.folder = tree.path(name), .text = "x"}, RunOptions{});
        // Cuts off the row number and compares the rest. With no row at all, find gives npos, npos
        // + 1 wraps to 0, and the empty text fails the comparison.
        EXPECT_EQ(host.rows.substr(host.rows.find(' ') + 1), name + "/" + name + ".txt 1 1\n");
        EXPECT_EQ(host.statuses.back(), "Hledání dokončeno");
    }
}

// A name listed as a folder is checked again when it is entered, before each of its two passes. A
// swap between the passes keeps the row of y.txt but loses sub/z.txt.
TEST_F(SearchRun, ASubFolderSwappedForALinkDuringTheWalkIsPassedOver) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutSymbolicLinks());
    const struct {
        const char* name;
        const char* swapAfter;  // the file whose row swaps top/b for the link
        const char* target;     // of the link, relative to top
        const char* rows;
    } kCases[] = {
        {"before its file pass, to a folder outside", "top/a/x.txt", "../elsewhere",
         "1 top/a/x.txt 1 1\n"},
        {"before its file pass, to its parent", "top/a/x.txt", ".", "1 top/a/x.txt 1 1\n"},
        {"before its sub-folder pass, to a folder outside", "top/b/y.txt", "../elsewhere",
         "1 top/a/x.txt 1 1\n2 top/b/y.txt 1 1\n"},
        {"before its sub-folder pass, to its parent", "top/b/y.txt", ".",
         "1 top/a/x.txt 1 1\n2 top/b/y.txt 1 1\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree local;
        addLinkSwapTree(local);
        FakeHost fresh;
        fresh.root = local.root();
        fresh.text = "x";
        fresh.subfoldersOn = true;
        fresh.onResult = [&](std::int64_t) {
            // The rows already include the one being reported, so the swap happens during the very
            // row the case names. The trailing space closes the file name.
            if (fresh.rows.find(std::string(c.swapAfter) + " ") == std::string::npos) return;
            const std::string b = local.path("top/b");
            // The text found above stays in the rows, so later rows get here too; the swap must
            // happen once.
            if (std::filesystem::is_symlink(b)) return;
            std::filesystem::rename(b, b + ".old");
            // A relative target is resolved from the folder holding the link: "../elsewhere"
            // leaves top, and "." is top itself, which would lead back into top/b again and again.
            std::filesystem::create_directory_symlink(fsPath(c.target), fsPath(b));
        };
        runSearch(fresh, local.path("top"), "*.*", kOneThread);
        EXPECT_EQ(fresh.rows, c.rows);
        EXPECT_EQ(fresh.statuses.back(), "Hledání dokončeno");
    }
}

// Repeated because the threads' timing differs from run to run. The row of the swap goes round in
// threes and the target in twos, so six rounds cover every pairing: round 4 swaps at row 2 to the
// outside, round 5 at row 3 to the parent.
TEST_F(SearchRun, WorkersAheadNeverFollowASubFolderSwappedForALink) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutSymbolicLinks());
    // Workers ahead of the run may have listed top/b before the swap or after it; either
    // way nothing outside the tree is read, and nothing of it twice.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempTree local;
        addLinkSwapTree(local);
        // Gives the workers plenty to read ahead inside the folder that is about to be swapped.
        for (int i = 0; i < 50; ++i) local.add("top/b/more/" + std::to_string(i) + ".txt", "x\n");
        FakeHost fresh;
        fresh.root = local.root();
        fresh.text = "x";
        fresh.subfoldersOn = true;
        fresh.onResult = [&](std::int64_t row) {
            if (row != 1 + round % 3) return;
            const std::string b = local.path("top/b");
            std::filesystem::rename(b, b + ".old");
            std::filesystem::create_directory_symlink(fsPath(round % 2 ? "." : "../elsewhere"),
                                                      fsPath(b));
        };
        runSearch(fresh, local.path("top"), "*.*", RunOptions{.threads = 4});
        // Exact rows are not compared, since timing decides how much of top/b was read before the
        // swap. Only what must not appear is checked.
        EXPECT_EQ(fresh.rows.find("theirs"), std::string::npos) << fresh.rows;
        // With the link pointing to top, following it would show top/a a second time under this
        // path.
        EXPECT_EQ(fresh.rows.find("top/b/a/"), std::string::npos) << fresh.rows;
        EXPECT_EQ(fresh.statuses.back(), "Hledání dokončeno");
    }
}

TEST_F(SearchRun, NamesThatAreNotUtf8AreListedAndScanned) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutAnyBytesInNames());
    // Neither name is valid UTF-8: 0xFF and 0xFE never occur in it, 0xC3 needs a continuation byte
    // where "(" stands, and 0x80 is a continuation byte with no lead.
    tree.add("\xff\xfe.txt", "x\n").add("\xc3(/\x80.txt", "x\n");
    run({.folder = tree.root(), .text = "x", .subfolders = true}, RunOptions{});
    EXPECT_EQ(host.rows, "1 \xff\xfe.txt 1 1\n2 \xc3(/\x80.txt 1 1\n");
}

// The refused row itself still counts, so a.txt gives rows 1 and 2, its other 38 hits are dropped,
// and b.txt goes on as row 3. Every way of running must agree on this, even where hits were found
// ahead of the refusal.
TEST_F(SearchRun, AHostThatSaysNoAtARowEndsThatFileOnly) {
    std::string dogs;
    for (int i = 0; i < 40; ++i) dogs += "dog\n";
    tree.add("a.txt", dogs).add("b.txt", "a dog\n");
    // In the last mode a.txt, at 160 bytes, is five times the piece size, so later pieces may
    // already be searched when row 2 is refused.
    const struct {
        const char* what;
        SearchWay options;
        bool lineText;
    } kModes[] = {
        {"line by line", kEveryTurn, false},
        {"one thread", RunOptions{.threads = 1}, false},
        {"one thread, hit lines", RunOptions{.threads = 1}, true},
        {"readers", RunOptions{.threads = 4}, false},
        {"readers, hit lines", RunOptions{.threads = 4}, true},
        {"readers, in pieces", RunOptions{.threads = 4, .pieceSize = 32}, false},
    };
    for (const auto& m : kModes) {
        SCOPED_TRACE(m.what);
        FakeHost refusing;
        refusing.root = tree.root();
        refusing.text = "dog";
        refusing.endFileAtRow = 2;
        refusing.lineTextOn = m.lineText;
        runSearch(refusing, tree.root(), "*.*", m.options);
        const std::string a = m.lineText ? " [dog]" : "", b = m.lineText ? " [a dog]" : "";
        EXPECT_EQ(refusing.rows,
                  "1 a.txt 1 1" + a + "\n2 a.txt 2 1" + a + "\n3 b.txt 1 3" + b + "\n");
        EXPECT_EQ(refusing.statuses.back(), "Hledání dokončeno");
    }
}

TEST_F(SearchRun, AHundredThousandHits) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "x\n";
    tree.add("many.txt", bytes);
    run({.folder = tree.root(), .text = "x"}, RunOptions{});
    EXPECT_EQ(host.rowCount(), 100000);
    // The expected last row is exactly 25 characters long, newline included.
    EXPECT_EQ(host.rows.substr(host.rows.size() - 25), "100000 many.txt 100000 1\n");
}

// Turns belong to lines and files here, so walking an empty folder gives none, even in the way
// that takes every turn.
TEST_F(SearchRun, NoFileNoTurn) {
    tree.addFolder("empty");
    run({.folder = tree.root(), .text = "x", .subfolders = true});
    EXPECT_EQ(host.turns, 0);
    EXPECT_EQ(host.statusText(), "Začínám hledat\nHledání dokončeno\n");
}

// The interval of one nanosecond has always run out by the next check, so a turn is due at the
// first chance between folders.
TEST_F(SearchRun, TimeSlicedTurnsAlsoComeBetweenFolders) {
    // With only folders to walk the window would otherwise get no turn at all.
    for (int i = 0; i < 20; ++i) tree.addFolder("f" + std::to_string(i) + "/g");
    host.atTurn[1] = [&] { host.stop = true; };
    run({.folder = tree.root(), .text = "x", .subfolders = true},
        RunOptions{.turnInterval = std::chrono::nanoseconds(1), .threads = 1});
    EXPECT_EQ(host.turns, 1);
    EXPECT_EQ(host.statuses.back(), "Hledání přerušeno");
    EXPECT_EQ(host.subfolderReads, 1);  // stopped before the first sub-folder was walked
}

TEST(FolderValue, StoredNamesReplaceTheTypedOnes) {
    TempTree tree;
    tree.add("Data/sub/f.txt", "");
    const std::string root = tree.root();
    const std::string sep(1, trawlet::platform::kPathSeparator);
    const struct {
        const char* name;
        std::string typed;
        std::string value;
    } kCases[] = {
        {"as stored", root + sep + "Data" + sep + "sub", root + sep + "Data" + sep + "sub"},
        {"letter case as stored", root + sep + "DATA", root + sep + "Data"},
        {"letter case of a middle part", root + sep + "data" + sep + "sub",
         root + sep + "Data" + sep + "sub"},
        {"letter case of every part", root + sep + "DATA" + sep + "SUB" + sep + "F.TXT",
         root + sep + "Data" + sep + "sub" + sep + "f.txt"},
        {"a trailing separator stays", root + sep + "Data" + sep, root + sep + "Data" + sep},
        {"missing components become empty", root + sep + "Data" + sep + "missing" + sep + "deeper",
         root + sep + "Data" + sep + sep},
        {"a star is a name, not a pattern", root + sep + "D*" + sep + "sub", root + sep + sep},
        {"no separator stays whole", "relative", "relative"},
        {"the root stays", sep, sep},
        {"empty stays empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folderValue(c.typed), c.value);
    }
}

// The choice is made part by part and not taken back: "work" matches exactly, has no Notes inside,
// and so the last part becomes empty although Work/Notes exists.
TEST(FolderValue, TheExactNameComesBeforeAnotherCase) {
    // Where letter case makes names differ, an exact name is taken as it is, and only a name
    // with no exact match takes the first that matches in another case.
    TRAWLET_SKIP_IF(trawlet::testing::withoutCaseSensitiveNames());
    TempTree tree;
    tree.addFolder("Work/Notes").addFolder("work");
    const std::string root = tree.root();
    EXPECT_EQ(folderValue(root + "/work/Notes"), root + "/work/");
    EXPECT_EQ(folderValue(root + "/WORK/notes"), root + "/Work/Notes");
}

// "What!" stands beside "What?" as the name a pattern would also match. The second check shows
// that ignoring letter case does not turn the question mark into a wildcard.
TEST(FolderValue, AQuestionMarkIsAName) {
    // Where names may hold `*` and `?`, they are bytes of names like any other.
    TRAWLET_SKIP_IF(trawlet::testing::withoutAnyBytesInNames());
    TempTree tree;
    tree.addFolder("What!/in").addFolder("What?/in");
    const std::string root = tree.root();
    EXPECT_EQ(folderValue(root + "/What?/in"), root + "/What?/in");
    EXPECT_EQ(folderValue(root + "/WHAT?"), root + "/What?");
}
