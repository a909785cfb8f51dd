/*
 * Checks the stored search settings, from the parsing of one option and the upkeep of the history
 * lists to whole files on disk. The file tests work in temporary folders and compare the saved
 * bytes, the state read back, or both. A load answers a file it cannot use with default settings,
 * whereas a save that cannot go through throws SettingsWriteError. The last two tests run writers
 * aside, one killed at odd moments and two competing for one file, and accept only a complete text
 * of one save or the other. The path of recent.ini is shared state, so the test that sets it
 * clears it again at its end.
 */
#include "settings/RecentSettings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SettingsSupport.h"
#include "platform/win32.h"
#include "settings/SafeFile.h"
#include "support/System.h"
#include "support/TempTree.h"

namespace trawlet::settings {
namespace {

using namespace trawlet::settings::fixture;
using trawlet::testing::TempTree;
using Items = std::vector<std::string>;

// A value is decimal with an optional sign, or hexadecimal after $, x, X, 0x or 0X. Decimals must
// fit a signed 32-bit number and hexadecimals 32 bits, so 2147483648 is false but $FFFFFFFF is
// true. Leading zeros do not count towards the size: $00000000001 is still 1. Anything that does
// not parse to its end is false, as 1x and 1.0 are.
TEST(ParseOption, WholeNumbersOtherThanZeroAreTrue) {
    const struct {
        const char* value;
        bool on;
    } kCases[] = {
        {"1", true},
        {"2", true},
        {"-1", true},
        {"+7", true},
        {"0", false},
        {"-0", false},
        {"", false},
        {"yes", false},
        {"true", false},
        {"1.0", false},
        {"1x", false},
        {"--1", false},
        {"$1F", true},
        {"$0", false},
        {"x10", true},
        {"X10", true},
        {"0x1", true},
        {"0X0", false},
        {"0x", false},
        {"$", false},
        {"$g", false},
        {"2147483647", true},
        {"-2147483648", true},
        {"2147483648", false},
        {"-2147483649", false},
        {"$FFFFFFFF", true},
        {"$100000000", false},
        {"0010", true},
        {"$00000000001", true},
        {"99999999999999999999999", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parseOption(c.value), c.on);
    }
}

TEST(History, AppendsNewItemsAndKeepsTheNewest30) {
    Items texts = numbered("t", 1, 30);
    updateHistory(texts, "t31");
    EXPECT_EQ(texts, numbered("t", 2, 31));

    // A list read from the file is taken whole; only the next update cuts it.
    Items masks = numbered("m", 1, 40);
    // m5 is looked for in all 40 items before the cut, so it counts as known and is not appended,
    // although the cut to m11 to m40 then drops it.
    updateHistory(masks, "m5");
    EXPECT_EQ(masks, numbered("m", 11, 40));
    updateHistory(masks, "*.new");
    Items expected = numbered("m", 12, 40);
    expected.push_back("*.new");
    EXPECT_EQ(masks, expected);
}

// An equal item leaves the list as it is: it neither moves to the end nor changes the stored
// spelling. A trailing blank or a missing accent makes an item different, and the empty text is an
// item too.
TEST(History, EqualItemsIgnoreLetterCaseIncludingCzech) {
    Items items = {"Příliš Žluťoučký", "abc", "ĎÁBEL"};
    for (const char* same : {"PŘÍLIŠ ŽLUŤOUČKÝ", "příliš žluťoučký", "ABC", "ďábel"}) {
        updateHistory(items, same);
    }
    EXPECT_EQ(items, (Items{"Příliš Žluťoučký", "abc", "ĎÁBEL"}));

    for (const char* other : {"abc ", "Prilis Zlutoucky", ""}) updateHistory(items, other);
    EXPECT_EQ(items, (Items{"Příliš Žluťoučký", "abc", "ĎÁBEL", "abc ", "Prilis Zlutoucky", ""}));
}

// The limit is 4095 bytes. After 4094 letters the two-byte č would end at byte 4096, so it goes
// whole and 4094 bytes remain. Cutting must come before comparing, or the second text, which
// differs only behind the cut, would enter as a new item.
TEST(History, LongItemsAreCutBeforeTheyEnter) {
    Items items;
    const std::string longText = std::string(4094, 'x') + "čárka";  // č straddles the limit
    updateHistory(items, longText);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], std::string(4094, 'x'));
    updateHistory(items, std::string(4094, 'X') + "Čtverec");  // the same once cut
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(cutHistoryItem(std::string(5000, 'a')).size(), 4095u);
}

TEST(History, BothListsAtASearchStart) {
    RecentState state;
    state.masks = numbered("m", 1, 30);
    state.texts = numbered("t", 1, 30);
    // M1 equals the stored m1 and changes nothing, while t31 is new and pushes t1 out of the full
    // list.
    updateHistories(state, "M1", "t31");
    EXPECT_EQ(state.masks, numbered("m", 1, 30));
    EXPECT_EQ(state.texts, numbered("t", 2, 31));
}

TEST(LoadRecent, MissingOrUnusableFilesGiveDefaults) {
    TempTree tree;
    tree.addFolder("folder.ini");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    tree.add("garbage.ini", std::string("\0\xFF[recent\x01]]==\r\r\n\"\"\"", 16));
    std::vector<std::string> kinds = {"missing.ini", "folder.ini", "garbage.ini"};
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a load
    // that did that would hang instead of giving defaults.
    if (trawlet::testing::withoutFifos().empty()) {
        ASSERT_TRUE(trawlet::testing::makeFifo(tree.path("fifo.ini")));
        kinds.push_back("fifo.ini");
    }
    for (const std::string& name : kinds) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadRecent(tree.path(name)), RecentState{});
    }
}

TEST(LoadRecent, ReadsTheKeysAsStored) {
    TempTree tree;
    tree.add("recent.ini",
             "[Other]\r\npath=not this\r\n"
             "[recent]\r\n"
             "path = \"/srv/data\" \r\n"
             "MASK=*.*,*.txt\r\n"
             "text=alpha \"two words\",,\"unclosed, rest\r\n"
             "subdir=2\r\n"
             "CaseSenitive=$1\r\n"
             "word=on\r\n");
    // The quotation marks stay in path but are taken off list items. Two commas in a row hold an
    // empty item, and a quotation mark left open takes in the rest of the value, comma included.
    // subdir=2 and $1 are numbers other than zero, so both are on; word=on is no number, so it is
    // off.
    const RecentState state = loadRecent(tree.path("recent.ini"));
    EXPECT_EQ(state, (RecentState{.path = "\"/srv/data\"",
                                  .masks = {"*.*", "*.txt"},
                                  .texts = {"alpha", "two words", "", "unclosed, rest"},
                                  .subdir = true,
                                  .caseSensitive = true,
                                  .word = false}));

    // 40 stored items all arrive; a value over 2047 bytes loses the items at its end.
    TempTree big;
    Items forty = numbered("mask", 1, 40);
    Items many = numbered("text-number-", 1, 300);
    std::string masks, texts;
    for (const auto& m : forty) masks += m + ",";
    for (const auto& t : many) texts += t + ",";
    big.add("recent.ini",
            "[recent]\r\nmask=" + masks.substr(0, masks.size() - 1) + "\r\ntext=" + texts + "\r\n");
    const RecentState loaded = loadRecent(big.path("recent.ini"));
    EXPECT_EQ(loaded.masks, forty);
    // The first 134 items with their commas take 126 + 1350 + 560 = 2036 bytes, which leaves 11
    // for the next one: the last item loaded is the stub "text-number".
    const std::string stored = texts.substr(0, 2047);
    ASSERT_LT(loaded.texts.size(), many.size());
    EXPECT_EQ(loaded.texts.back(), stored.substr(stored.rfind(',') + 1));
}

TEST(SaveRecent, WritesTheSixKeysAndReadsThemBack) {
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    saveRecent(path, kSample);
    EXPECT_EQ(slurp(path), kSampleText);
    EXPECT_EQ(loadRecent(path), kSample);

    // No items and one empty item must stay distinct in the file, as must one empty item and two.
    // The texts hold what would be lost without quoting: a comma, a quotation mark and outer
    // blanks.
    const RecentState lists[] = {
        {.path = "",
         .masks = {""},
         .texts = {},
         .subdir = false,
         .caseSensitive = false,
         .word = false},
        {.path = "/x",
         .masks = {"", ""},
         .texts = {",", "\"", " a "},
         .subdir = false,
         .caseSensitive = true,
         .word = false},
    };
    for (const auto& state : lists) {
        saveRecent(path, state);
        EXPECT_EQ(loadRecent(path), state);
    }
}

// Keys already in [recent] keep their places, and the missing ones join at the end of that section
// in a fixed order. codepage is read, but no line for it is added where the file had none, and an
// encoding key in another section does not count.
TEST(RecentSettings, TheEncodingKeysAmongForeignLines) {
    const struct {
        const char* name;
        std::string file;
        bool encoding;
        const char* codePage;
        std::string saved;  // after a save of what was loaded, with encoding on
    } kCases[] = {
        {"neither key: off, and encoding joins the six",
         "; mine\r\n[recent]\r\nword=1\r\nmine=2\r\n[other]\r\nencoding=1\r\n", false, "",
         "; mine\r\n[recent]\r\nword=1\r\nmine=2\r\npath=\r\nmask=\r\ntext=\r\nsubdir=0\r\n"
         "casesenitive=0\r\nencoding=1\r\n[other]\r\nencoding=1\r\n"},
        {"both keys among foreign lines, codepage kept as it is",
         "[recent]\r\nx=1\r\nencoding=1\r\n;note\r\ncodepage=ISO-8859-2\r\nword=0\r\n", true,
         "ISO-8859-2",
         "[recent]\r\nx=1\r\nencoding=1\r\n;note\r\ncodepage=ISO-8859-2\r\nword=0\r\n"
         "path=\r\nmask=\r\ntext=\r\nsubdir=0\r\ncasesenitive=0\r\n"},
        {"an option's value as the others read theirs", "[recent]\r\nencoding=$0\r\n", false, "",
         "[recent]\r\nencoding=1\r\npath=\r\nmask=\r\ntext=\r\nsubdir=0\r\n"
         "casesenitive=0\r\nword=0\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.add("recent.ini", c.file);
        const std::string path = tree.path("recent.ini");
        RecentState state = loadRecent(path);
        EXPECT_EQ(state.encoding, c.encoding);
        EXPECT_EQ(state.codePage, c.codePage);
        state.encoding = true;
        saveRecent(path, state);
        EXPECT_EQ(slurp(path), c.saved);
        EXPECT_EQ(loadRecent(path), state);
    }
}

TEST(SaveRecent, RefusesWhatIsNotAFile) {
    TempTree tree;
    tree.addFolder("folder.ini");
    expectRefused(tree.path("folder.ini"), "");
    TRAWLET_SKIP_IF(trawlet::testing::withoutFifos());
    ASSERT_TRUE(trawlet::testing::makeFifo(tree.path("fifo.ini")));
    // Opening a FIFO for writing normally waits for a reader, so the save has to refuse it without
    // waiting.
    try {
        saveRecent(tree.path("fifo.ini"), kSample);
        ADD_FAILURE() << "wrote to a FIFO";
    } catch (const SettingsWriteError&) {
    }
}

TEST_F(UnprivilegedSave, ReadOnlyFileOrFolderRefuses) {
    TempTree tree;
    const std::string before = "[recent]\r\npath=/kept\r\n";
    tree.add("file/recent.ini", before);
    trawlet::testing::setMode(tree.path("file/recent.ini"), 0444);
    expectRefused(tree.path("file/recent.ini"), before);

    tree.addFolder("empty");
    // Mode 0555 lets the folder be listed and entered but takes no new entries, so neither the
    // file nor anything beside it can be made.
    trawlet::testing::setMode(tree.path("empty"), 0555);
    expectRefused(tree.path("empty/recent.ini"), "");
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("empty")));

    // A writable file in a read-only folder cannot be replaced atomically: refused too.
    tree.add("locked/recent.ini", before);
    // The file has to be added first, since the folder takes no new one after this.
    trawlet::testing::setMode(tree.path("locked"), 0555);
    expectRefused(tree.path("locked/recent.ini"), before);
}

// Read-only as the user means it: no write bit for anyone (on Windows, where only the owner's
// bit means anything, the read-only attribute). Root may write any file, so this runs as root
// and again as an ordinary user (see CMakeLists), with the same outcome.
TEST(ReadOnlyFile, IsLeftAloneWhoeverSaves) {
    const struct {
        const char* name;
        unsigned mode;
        bool saved;
    } kCases[] = {
        {"readable by everyone, writable by no one", 0444, false},
        {"readable by its owner alone", 0400, false},
        {"readable and runnable by everyone", 0555, false},
        {"writable by its owner", 0644, true},
        {"readable and writable by its owner alone", 0600, true},
    };
    const std::string before = "[recent]\r\npath=/kept\r\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.path("recent.ini");
        tree.add("recent.ini", before);
        trawlet::testing::setMode(path, c.mode);
        // On POSIX, replacing a file needs write permission on its folder and not on the file, so
        // the refusal must come from a look at the file's own mode.
        if (c.saved) {
            saveRecent(path, kSample);
            EXPECT_EQ(slurp(path), kSampleText);
        } else {
            expectRefused(path, before);
        }
    }
}

TEST(RecentIniPath, DecidedOnceUnlessOverridden) {
    TempTree tree;
    setRecentIniPath(tree.path("set.ini"));
    EXPECT_EQ(recentIniPath(), tree.path("set.ini"));

    // An empty path drops the override, and the next call decides anew. The place is checked only
    // where the program's folder can be written.
    setRecentIniPath("");
    const std::string exeFolder = trawlet::testing::programFolder();
    if (safefile::folderWritable(exeFolder)) {
        EXPECT_EQ(recentIniPath(), exeFolder + trawlet::platform::kPathSeparator + "recent.ini");
    }
    setRecentIniPath("");
}

TEST(SaveRecent, AKilledWriterNeverLeavesATornFile) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutKilling());
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    RecentState other = kSample;
    other.texts = numbered("a rather longer search text number ", 1, 30);
    other.word = false;
    saveRecent(tree.path("a.ini"), kSample);
    saveRecent(tree.path("b.ini"), other);
    const std::string textA = slurp(tree.path("a.ini"));
    const std::string textB = slurp(tree.path("b.ini"));
    // The file is whole before the first round, so a writer killed during its very first save must
    // still leave a complete text.
    saveRecent(path, kSample);

    // The fixed seed gives the same delays in each run, from 200 to 20199 microseconds.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        trawlet::testing::Aside writer([&] {
            for (;;) {
                saveRecent(path, other);
                saveRecent(path, kSample);
            }
            // Control does not get here; the line gives the lambda its bool result.
            return true;
        });
        ASSERT_TRUE(writer.started());
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        writer.kill();
        const std::string now = slurp(path);
        ASSERT_TRUE(now == textA || now == textB) << "round " << round << ":\n" << now;
    }
    // Whatever temporary files the killed saves left, the next save takes away.
    saveRecent(path, kSample);
    // The lock files are meant to stay. That the save above succeeded shows that a killed writer's
    // lock does not hold up later ones.
    EXPECT_EQ(names(tree.root()), (Items{"a.ini", "a.ini.lock", "b.ini", "b.ini.lock", "recent.ini",
                                         "recent.ini.lock"}));
}

TEST(SaveRecent, TwoWritersAtOnceLoseNothing) {
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    // Both reference files start from this foreign section, so a save that dropped it would match
    // neither text.
    const std::string mine = "[window]\r\nwidth=640\r\n";
    RecentState first = kSample, second = kSample;
    second.path = "/second";
    second.masks = numbered("*.m", 1, 30);
    tree.add("recent.ini", mine);
    tree.add("a.ini", mine).add("b.ini", mine);
    saveRecent(tree.path("a.ini"), first);
    saveRecent(tree.path("b.ini"), second);
    const std::string textA = slurp(tree.path("a.ini"));
    const std::string textB = slurp(tree.path("b.ini"));

    // Each writer also reads between its saves: a reader must never see a torn file. A save
    // that finds the lock taken for longer than it waits is refused, and the user may try
    // again; so does a writer here (a slow disk may keep the other's save that long).
    const auto save = [&](const RecentState& state) {
        for (int attempt = 1;; ++attempt) {
            try {
                return saveRecent(path, state);
            } catch (const SettingsWriteError& error) {
                // Only a taken lock is tried again; another error is passed on at once, and so is
                // the 20th refusal in a row.
                if (error.systemError() != EWOULDBLOCK || attempt == 20) throw;
            }
        }
    };
    // The returned function keeps its own copy of the state but refers to the test's other locals,
    // which have to outlive it.
    const auto writes = [&](const RecentState& state) {
        return [&, state] {
            for (int i = 0; i < 150; ++i) {
                save(state);
                const RecentState now = loadRecent(path);
                // A load does not report a damaged file but gives defaults or part of the values,
                // so damage shows as a state equal to neither.
                if (!(now == first || now == second)) return false;
            }
            return true;
        };
    };
    trawlet::testing::Aside a(writes(first));
    trawlet::testing::Aside b(writes(second));
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    EXPECT_TRUE(a.wait());
    EXPECT_TRUE(b.wait());
    const std::string now = slurp(path);
    EXPECT_TRUE(now == textA || now == textB) << now;
    // No temporary file is left behind.
    EXPECT_EQ(names(tree.root()), (Items{"a.ini", "a.ini.lock", "b.ini", "b.ini.lock", "recent.ini",
                                         "recent.ini.lock"}));
}

}  // namespace
}  // namespace trawlet::settings
