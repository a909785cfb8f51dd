#include "settings/RecentSettings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SettingsSupport.h"
#include "support/TempTree.h"

namespace trawlet::settings {
namespace {

using namespace trawlet::settings::fixture;
using trawlet::testing::TempTree;
using Items = std::vector<std::string>;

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
    updateHistory(masks, "m5");
    EXPECT_EQ(masks, numbered("m", 11, 40));
    updateHistory(masks, "*.new");
    Items expected = numbered("m", 12, 40);
    expected.push_back("*.new");
    EXPECT_EQ(masks, expected);
}

TEST(History, EqualItemsIgnoreLetterCaseIncludingCzech) {
    Items items = {"Příliš Žluťoučký", "abc", "ĎÁBEL"};
    for (const char* same : {"PŘÍLIŠ ŽLUŤOUČKÝ", "příliš žluťoučký", "ABC", "ďábel"}) {
        updateHistory(items, same);
    }
    EXPECT_EQ(items, (Items{"Příliš Žluťoučký", "abc", "ĎÁBEL"}));

    for (const char* other : {"abc ", "Prilis Zlutoucky", ""}) updateHistory(items, other);
    EXPECT_EQ(items, (Items{"Příliš Žluťoučký", "abc", "ĎÁBEL", "abc ", "Prilis Zlutoucky", ""}));
}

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
    updateHistories(state, "M1", "t31");
    EXPECT_EQ(state.masks, numbered("m", 1, 30));
    EXPECT_EQ(state.texts, numbered("t", 2, 31));
}

TEST(LoadRecent, MissingOrUnusableFilesGiveDefaults) {
    TempTree tree;
    tree.addFolder("folder.ini");
    tree.add("garbage.ini", std::string("\0\xFF[recent\x01]]==\r\r\n\"\"\"", 16));
    ASSERT_EQ(::mkfifo(tree.path("fifo.ini").c_str(), 0600), 0);
    for (const char* name : {"missing.ini", "folder.ini", "garbage.ini", "fifo.ini"}) {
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

TEST(SaveRecent, KeepsTheRestOfTheFileItsModeAndItsLink) {
    TempTree tree;
    tree.add("real/recent.ini",
             "; kept\n[recent]\npath=/old\nextra=keep me\n\n[window]\nwidth=640\n");
    const std::string real = tree.path("real/recent.ini");
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
    const std::string link = tree.path("recent.ini");
    std::filesystem::create_symlink(real, link);

    saveRecent(link, kSample);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(real),
              "; kept\r\n[recent]\r\npath=/home/jana/Poznámky\r\nextra=keep me\r\n"
              "mask=*.*,*.txt\r\ntext=alpha,\"beta gamma\",,\"řekl \"\"ne\"\", pak\"\r\n"
              "subdir=1\r\ncasesenitive=0\r\nword=1\r\n\r\n[window]\r\nwidth=640\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    // The lock lies beside the file it guards; no temporary file is left anywhere.
    EXPECT_EQ(names(tree.path("real")), (Items{"recent.ini", "recent.ini.lock"}));
    EXPECT_EQ(names(tree.root()), (Items{"real", "recent.ini"}));

    // A configuration folder that does not exist yet is made by the first save.
    const std::string nested = tree.path("config/trawlet/recent.ini");
    saveRecent(nested, kSample);
    EXPECT_EQ(loadRecent(nested), kSample);
}

TEST(SaveRecent, RefusesWhatIsNotAFile) {
    TempTree tree;
    tree.addFolder("folder.ini");
    expectRefused(tree.path("folder.ini"), "");
    ASSERT_EQ(::mkfifo(tree.path("fifo.ini").c_str(), 0600), 0);
    try {
        saveRecent(tree.path("fifo.ini"), kSample);
        ADD_FAILURE() << "wrote to a FIFO";
    } catch (const SettingsWriteError&) {
    }
}

// Permission checks: root bypasses them, so these run as an ordinary user (see CMakeLists).
class UnprivilegedSave : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
    }
};

TEST_F(UnprivilegedSave, ReadOnlyFileOrFolderRefuses) {
    TempTree tree;
    const std::string before = "[recent]\r\npath=/kept\r\n";
    tree.add("file/recent.ini", before);
    ASSERT_EQ(::chmod(tree.path("file/recent.ini").c_str(), 0444), 0);
    expectRefused(tree.path("file/recent.ini"), before);

    tree.addFolder("empty");
    ASSERT_EQ(::chmod(tree.path("empty").c_str(), 0555), 0);
    expectRefused(tree.path("empty/recent.ini"), "");
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("empty")));

    // A writable file in a read-only folder cannot be replaced atomically: refused too.
    tree.add("locked/recent.ini", before);
    ASSERT_EQ(::chmod(tree.path("locked").c_str(), 0555), 0);
    expectRefused(tree.path("locked/recent.ini"), before);
}

TEST_F(UnprivilegedSave, PlaceFallsBackToTheConfigFolder) {
    // The tests' own folder belongs to whoever built them, not to this user.
    TempTree tree;
    ::setenv("XDG_CONFIG_HOME", tree.root().c_str(), 1);
    setRecentIniPath("");
    EXPECT_EQ(recentIniPath(), tree.path("trawlet/recent.ini"));

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", tree.path("home").c_str(), 1);
    setRecentIniPath("");
    EXPECT_EQ(recentIniPath(), tree.path("home/.config/trawlet/recent.ini"));
    setRecentIniPath("");
}

TEST(RecentIniPath, DecidedOnceUnlessOverridden) {
    TempTree tree;
    setRecentIniPath(tree.path("set.ini"));
    EXPECT_EQ(recentIniPath(), tree.path("set.ini"));

    setRecentIniPath("");
    const std::string exeFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    if (::access(exeFolder.c_str(), W_OK) == 0) {
        EXPECT_EQ(recentIniPath(), exeFolder + "/recent.ini");
    }
    setRecentIniPath("");
}

TEST(SaveRecent, AKilledWriterNeverLeavesATornFile) {
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    RecentState other = kSample;
    other.texts = numbered("a rather longer search text number ", 1, 30);
    other.word = false;
    saveRecent(tree.path("a.ini"), kSample);
    saveRecent(tree.path("b.ini"), other);
    const std::string textA = slurp(tree.path("a.ini"));
    const std::string textB = slurp(tree.path("b.ini"));
    saveRecent(path, kSample);

    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t writer = spawn([&] {
            for (;;) {
                saveRecent(path, other);
                saveRecent(path, kSample);
            }
            return true;
        });
        ASSERT_GT(writer, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        const std::string now = slurp(path);
        ASSERT_TRUE(now == textA || now == textB) << "round " << round << ":\n" << now;
    }
}

TEST(SaveRecent, TwoWritersAtOnceLoseNothing) {
    TempTree tree;
    const std::string path = tree.path("recent.ini");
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
                if (error.systemError() != EWOULDBLOCK || attempt == 20) throw;
            }
        }
    };
    auto writer = [&](const RecentState& state) {
        return spawn([&] {
            for (int i = 0; i < 150; ++i) {
                save(state);
                const RecentState now = loadRecent(path);
                if (!(now == first || now == second)) return false;
            }
            return true;
        });
    };
    const pid_t a = writer(first);
    const pid_t b = writer(second);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    int statusA = -1, statusB = -1;
    ::waitpid(a, &statusA, 0);
    ::waitpid(b, &statusB, 0);
    EXPECT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
    EXPECT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
    const std::string now = slurp(path);
    EXPECT_TRUE(now == textA || now == textB) << now;
    // No temporary file is left behind.
    EXPECT_EQ(names(tree.root()), (Items{"a.ini", "a.ini.lock", "b.ini", "b.ini.lock", "recent.ini",
                                         "recent.ini.lock"}));
}

// An installed executable keeps recent.ini in the configuration folder even where it could
// write beside itself, as root can in /usr/bin (this test runs as root in CI, where every
// folder below is writable); a build folder or a folder of its own keeps it beside itself.
TEST(RecentIniPath, NeverBesideAnInstalledExecutable) {
    TempTree tree;
    tree.add("usr/share/applications/trawlet.desktop", "[Desktop Entry]\n")
        .addFolder("usr/bin")
        .add("home/.local/share/applications/trawlet.desktop", "[Desktop Entry]\n")
        .addFolder("home/.local/bin")
        .addFolder("build")
        .addFolder("tools/bin")
        .addFolder("folder/share/applications/trawlet.desktop")  // not the entry: a folder
        .addFolder("folder/bin");
    const char* const oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", tree.path("config").c_str(), 1);
    const std::string config = tree.path("config/trawlet/recent.ini");

    const struct {
        const char* name;
        std::string exeFolder;
        std::string expected;
    } kCases[] = {
        {"bin of an install prefix", tree.path("usr/bin/"), config},
        {"bin of a user's own install", tree.path("home/.local/bin/"), config},
        {"the system's program folder", "/usr/bin/", config},
        {"a copy put into /usr/local/bin", "/usr/local/bin/", config},
        {"a build folder", tree.path("build/"), tree.path("build/recent.ini")},
        {"a bin folder with no install beside it", tree.path("tools/bin/"),
         tree.path("tools/bin/recent.ini")},
        {"a folder in the desktop entry's place", tree.path("folder/bin/"),
         tree.path("folder/bin/recent.ini")},
        {"a folder named like bin", tree.path("usr/binaries/"),
         tree.path("usr/binaries/recent.ini")},
    };
    tree.addFolder("usr/binaries");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recentIniPathFor(c.exeFolder), c.expected);
    }

    if (oldConfig) {
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace trawlet::settings
