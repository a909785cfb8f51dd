// The settings file's rules for links and locks on POSIX: a link is followed only where it
// and its file are the user's own, nothing planted beside the file is written through, and a
// lock held elsewhere delays a save only briefly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SettingsSupport.h"
#include "settings/RecentSettings.h"
#include "support/System.h"
#include "support/TempTree.h"

namespace trawlet::settings {
namespace {

using namespace trawlet::settings::fixture;
using trawlet::testing::TempTree;
using Items = std::vector<std::string>;

// Serves as both the uid and the gid of "another user" in the chown and lchown calls below. Those
// calls need root, so the cases built with it are skipped for an ordinary user.
constexpr uid_t kNobody = 65534;

// What a folder holds, each entry with its kind, owner and (for a file) its bytes.
std::string snapshot(const std::string& folder) {
    std::string text;
    for (const auto& name : names(folder)) {
        const std::string path = folder + "/" + name;
        // lstat describes the entry itself, so a link shows its own mode and owner instead of
        // those of its target, and a dangling link can still be described.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        // Times and inode numbers are left out, so a file replaced by one with the same bytes,
        // mode and owner gives an equal snapshot.
        text += name + " mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid);
        // Only regular files are read: opening a FIFO for reading would block until a writer came.
        if (S_ISREG(st.st_mode)) text += " bytes " + slurp(path);
        if (S_ISLNK(st.st_mode)) text += " -> " + std::filesystem::read_symlink(path).string();
        text += "\n";
    }
    return text;
}

TEST(SettingsFile, FollowsOnlyAnOwnLinkToAnOwnFile) {
    enum class Leads { OwnFile, ForeignFile, Folder, Fifo, Nowhere };
    const struct {
        const char* name;
        Leads leads;
        bool hop;          // through a second link
        bool foreignLink;  // the link the program is given belongs to another user
        bool foreignHop;
        bool followed;
    } kCases[] = {
        {"own link to an own file", Leads::OwnFile, false, false, false, true},
        {"own links, two of them, to an own file", Leads::OwnFile, true, false, false, true},
        {"another user's link to an own file", Leads::OwnFile, false, true, false, false},
        {"own link to another user's link", Leads::OwnFile, true, false, true, false},
        {"own link to another user's file", Leads::ForeignFile, false, false, false, false},
        {"another user's link to their file", Leads::ForeignFile, false, true, false, false},
        {"own link to a folder", Leads::Folder, false, false, false, false},
        {"own link to a FIFO", Leads::Fifo, false, false, false, false},
        {"own dangling link", Leads::Nowhere, false, false, false, false},
    };
    const std::string stored = "[recent]\r\npath=/target\r\n";
    std::string skipped;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const bool foreign = c.foreignLink || c.foreignHop || c.leads == Leads::ForeignFile;
        if (foreign && ::geteuid() != 0) {
            skipped += std::string(skipped.empty() ? "" : "; ") + c.name;
            continue;
        }
        TempTree tree;
        tree.addFolder("target").addFolder("links");
        const std::string target = tree.path("target/recent.ini");
        const std::string link = tree.path("links/recent.ini");
        switch (c.leads) {
        case Leads::OwnFile:
        case Leads::ForeignFile: tree.add("target/recent.ini", stored); break;
        case Leads::Folder: tree.addFolder("target/recent.ini"); break;
        case Leads::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
        case Leads::Nowhere: break;
        }
        if (c.leads == Leads::ForeignFile) {
            ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        }
        if (c.hop) {
            ASSERT_EQ(::symlink("../target/recent.ini", tree.path("links/hop").c_str()), 0);
            ASSERT_EQ(::symlink("hop", link.c_str()), 0);
            if (c.foreignHop) {
                ASSERT_EQ(::lchown(tree.path("links/hop").c_str(), kNobody, kNobody), 0);
            }
        } else {
            ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        }
        if (c.foreignLink) {
            ASSERT_EQ(::lchown(link.c_str(), kNobody, kNobody), 0);
        }
        const std::string links = snapshot(tree.path("links"));
        const std::string targets = snapshot(tree.path("target"));

        if (c.followed) {
            EXPECT_EQ(loadRecent(link).path, "/target");
            saveRecent(link, kSample);
            EXPECT_EQ(slurp(target), kSampleText);
            // The user's link stays; the lock lies beside the file that was replaced.
            EXPECT_EQ(snapshot(tree.path("links")), links);
            EXPECT_EQ(names(tree.path("target")), (Items{"recent.ini", "recent.ini.lock"}));
            continue;
        }
        EXPECT_EQ(loadRecent(link), RecentState{});
        try {
            saveRecent(link, kSample);
            ADD_FAILURE() << "saved through the link";
        } catch (const SettingsWriteError& error) {
            EXPECT_STREQ(error.what(), ("Unable to write to " + link).c_str());
        }
        // Nothing created or changed on either side: no lock, no temporary file.
        EXPECT_EQ(snapshot(tree.path("links")), links);
        EXPECT_EQ(snapshot(tree.path("target")), targets);
    }
    // The cases that ran have passed; the others are reported, not passed over in silence.
    if (!skipped.empty())
        GTEST_SKIP() << "skipped: needs root to make another user's file: " << skipped;
}

TEST(SettingsFile, NothingPlantedBesideTheFileIsWrittenThrough) {
    const struct {
        const char* name;
        std::function<void(const TempTree&)> plant;
    } kCases[] = {
        {"lock file is a link to another file",
         [](const TempTree& t) {
             std::filesystem::create_symlink(t.path("victim"), t.path("recent.ini.lock"));
         }},
        {"lock file is a dangling link",
         [](const TempTree& t) {
             std::filesystem::create_symlink(t.path("created"), t.path("recent.ini.lock"));
         }},
        {"lock file is a folder",
         [](const TempTree& t) { std::filesystem::create_directory(t.path("recent.ini.lock")); }},
        {"lock file is a FIFO",
         [](const TempTree& t) { ::mkfifo(t.path("recent.ini.lock").c_str(), 0600); }},
        {"a link where a temporary file of a fixed name would go",
         [](const TempTree& t) {
             std::filesystem::create_symlink(t.path("victim"), t.path("recent.ini.tmp"));
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.add("victim", "precious\n").add("recent.ini", "[recent]\r\npath=/old\r\n");
        c.plant(tree);
        // Lists everything but recent.ini with its file type, before and after the save. A file
        // created through the dangling link, or a temporary file left behind, would appear as an
        // additional entry.
        const auto planted = [&] {
            Items kinds;
            for (const auto& name : names(tree.root())) {
                if (name == "recent.ini") continue;
                struct stat st {};
                ::lstat(tree.path(name).c_str(), &st);
                kinds.push_back(name + " " + std::to_string(st.st_mode & S_IFMT));
            }
            return kinds;
        };
        Items expected = planted();
        // The names are sorted, so a recent.ini.tmp entry at the front means that no lock was
        // planted. The save then makes a regular lock file of its own, whose name sorts just
        // before it.
        if (expected.front().starts_with("recent.ini.tmp")) {
            expected.insert(expected.begin(), "recent.ini.lock " + std::to_string(S_IFREG));
        }
        // Without its lock a save is still whole; what was planted stays as it was, and no
        // temporary file is left.
        saveRecent(tree.path("recent.ini"), kSample);
        EXPECT_EQ(loadRecent(tree.path("recent.ini")), kSample);
        EXPECT_EQ(slurp(tree.path("victim")), "precious\n");
        EXPECT_EQ(planted(), expected);
    }
}

// A process that opens the lock file as told and takes a lock on it, keeping it until the
// object goes: a second copy hung in the middle of a save, or a stranger.
class LockHolder {
public:
    // Returns only after the child has reported whether it got the lock, so a save started
    // afterwards surely meets it. If a pipe cannot be made, no child starts and held() stays
    // false.
    LockHolder(const std::string& lockPath, int openMode, const std::function<bool(int)>& lock) {
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0) return;
        // The lock is taken in another process because classic fcntl locks never conflict within
        // one process. The child closes its copy of the release pipe's write end, or its own read
        // there would never see the end.
        m_child = std::make_unique<trawlet::testing::Aside>([&] {
            ::close(m_ready[0]);
            ::close(m_release[1]);
            const int fd = ::open(lockPath.c_str(), openMode | O_CREAT | O_CLOEXEC, 0644);
            const char held = fd >= 0 && lock(fd) ? 'y' : 'n';
            if (::write(m_ready[1], &held, 1) != 1) return false;
            char ignored;
            // Nothing is ever sent on this pipe: read returns 0 once the parent closes its end.
            // The descriptor stays open until then, and the lock with it.
            while (::read(m_release[0], &ignored, 1) > 0) {
            }
            return true;
        });
        ::close(m_ready[1]);
        ::close(m_release[0]);
        char held = 'n';
        // The parent's write end is closed by now, so a child that dies without answering makes
        // this read return 0 instead of hanging.
        m_held = m_child->started() && ::read(m_ready[0], &held, 1) == 1 && held == 'y';
        ::close(m_ready[0]);
    }
    // The pipe must be closed before the wait: the child ends only when it sees that, and the
    // other order would deadlock.
    ~LockHolder() {
        ::close(m_release[1]);
        if (m_child) m_child->wait();
    }
    bool held() const { return m_held; }

private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    std::unique_ptr<trawlet::testing::Aside> m_child;
    bool m_held = false;
};

// Start and length stay 0, which covers the whole file however far it grows. The zeroed l_pid is
// also required by F_OFD_SETLK. Neither command used here waits: a conflicting lock makes this
// return false at once.
bool fcntlLock(int fd, int command, short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &whole) == 0;
}

TEST(SettingsFile, ALockHeldElsewhereDelaysASaveOnlyBriefly) {
    const struct {
        const char* name;
        int openMode;
        std::function<bool(int)> lock;
        bool refused;
    } kCases[] = {
        // Whoever may only read the lock file can take these, and they hold nothing up.
        {"read-only opener with flock and a read lock", O_RDONLY,
         [](int fd) { return ::flock(fd, LOCK_EX) == 0 && fcntlLock(fd, F_SETLK, F_RDLCK); },
         false},
        {"a copy hung while saving", O_RDWR,
         [](int fd) { return fcntlLock(fd, F_OFD_SETLK, F_WRLCK); }, true},
        {"another program's write lock", O_RDWR,
         [](int fd) { return fcntlLock(fd, F_SETLK, F_WRLCK); }, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.path("recent.ini");
        const std::string before = "[recent]\r\npath=/old\r\n";
        // What a save in the middle of its work has written so far, as far as a save that
        // cannot have the lock can tell.
        const std::string temporary = "recent.ini.tmp-0123456789abcdef0123456789abcdef";
        tree.add("recent.ini", before).add(temporary, "[recent]\r\n");
        {
            const LockHolder holder(path + ".lock", c.openMode, c.lock);
            ASSERT_TRUE(holder.held());
            if (c.refused) {
                // The save gives up after a short wait with the usual message.
                expectRefused(path, before);
            } else {
                saveRecent(path, kSample);
                EXPECT_EQ(loadRecent(path), kSample);
            }
            EXPECT_EQ(names(tree.root()), (Items{"recent.ini", "recent.ini.lock", temporary}));
        }
        // With the lock its own, a save knows that whoever made the file is gone.
        saveRecent(path, kSample);
        EXPECT_EQ(slurp(path), kSampleText);
        EXPECT_EQ(names(tree.root()), (Items{"recent.ini", "recent.ini.lock"}));
    }
}

}  // namespace
}  // namespace trawlet::settings
