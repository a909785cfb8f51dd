// The settings file's rules that rest on POSIX: permission bits and links kept across a save,
// and the configuration folder of freedesktop systems (XDG_CONFIG_HOME, ~/.config).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SettingsSupport.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"

namespace trawlet::settings {
namespace {

using namespace trawlet::settings::fixture;
using trawlet::testing::TempTree;
using Items = std::vector<std::string>;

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
    EXPECT_EQ(
        slurp(real),
        "; kept\r\n[recent]\r\npath=/home/jana/Poznámky\r\nextra=keep me\r\n"
        "mask=*.*,*.txt\r\ntext=alpha,\"beta gamma\",,\"řekl \"\"ne\"\", pak\"\r\n"
        "subdir=1\r\ncasesenitive=0\r\nword=1\r\nencoding=0\r\n\r\n[window]\r\nwidth=640\r\n");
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

TEST_F(UnprivilegedSave, PlaceFallsBackToTheConfigFolder) {
    // An executable's folder this user cannot write, made here: the build's own folder is
    // writable or not depending on who built it.
    TempTree tree;
    tree.addFolder("program");
    trawlet::testing::setMode(tree.path("program"), 0555);
    const std::string exeFolder = tree.path("program") + "/";
    ::setenv("XDG_CONFIG_HOME", tree.root().c_str(), 1);
    EXPECT_EQ(recentIniPathFor(exeFolder), tree.path("trawlet/recent.ini"));

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", tree.path("home").c_str(), 1);
    EXPECT_EQ(recentIniPathFor(exeFolder), tree.path("home/.config/trawlet/recent.ini"));
}

// Root may write whatever it likes, and a read-only file is refused by its mode (see
// ReadOnlyFile in RecentSettingsTest.cpp); an ordinary user is still kept out of a file that
// only its owner may write. Root makes the fixture and saves as an ordinary user in a child.
TEST(SaveRecent, AnotherUsersWritableFileRefusesAnOrdinaryUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to make another user's file";
    constexpr uid_t kNobody = 65534;
    TempTree tree;
    const std::string before = "[recent]\r\npath=/kept\r\n";
    tree.add("shared/recent.ini", before);
    const std::string path = tree.path("shared/recent.ini");
    trawlet::testing::setMode(tree.root(), 0755);
    trawlet::testing::setMode(tree.path("shared"), 0777);
    trawlet::testing::setMode(path, 0644);

    trawlet::testing::Aside user([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
        try {
            // The folder is the user's to write in: only the file's own bits can refuse.
            saveRecent(tree.path("shared/own.ini"), kSample);
        } catch (const SettingsWriteError&) {
            return false;
        }
        try {
            saveRecent(path, kSample);
            return false;
        } catch (const SettingsWriteError& error) {
            return error.what() == "Unable to write to " + path;
        }
    });
    ASSERT_TRUE(user.started());
    EXPECT_TRUE(user.wait());
    EXPECT_EQ(slurp(path), before);

    saveRecent(path, kSample);
    EXPECT_EQ(slurp(path), kSampleText);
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
