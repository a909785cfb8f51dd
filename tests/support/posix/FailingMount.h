#pragma once
// A folder whose files fail to read from a chosen byte on, as on a failing disk or share:
// trawlet-failing-fs (FailingFs.cpp) mounted for the life of the object. Files are added
// first, then mounted:
//
//     FailingMount fs;
//     fs.add("a.txt", bytes, 128 * 1024);  // reads of byte 131072 and beyond fail with EIO
//     if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
//
// mount() says why when this machine cannot mount a FUSE file system (no /dev/fuse, no
// permission), so that a test says so instead of passing without having run.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempTree.h"

namespace trawlet::testing {

class FailingMount {
public:
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

    FailingMount() { m_tree.addFolder("source").addFolder("mnt"); }
    ~FailingMount() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);  // the helper unmounts and exits
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (mounted()) ::umount2(root().c_str(), MNT_DETACH);
    }
    FailingMount(const FailingMount&) = delete;
    FailingMount& operator=(const FailingMount&) = delete;

    // A file with exactly these bytes; reading it fails with EIO from byte failAt on.
    FailingMount& add(std::string_view name, std::string_view bytes, std::size_t failAt = kNever) {
        m_tree.add("source/" + std::string(name), bytes);
        if (failAt != kNever) m_failAt.push_back(std::string(name) + "=" + std::to_string(failAt));
        return *this;
    }

    // Mounts the files added so far; an empty string when they are there, else the reason
    // why a FUSE file system cannot be mounted here.
    std::string mount() {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return "FUSE is not available here: /dev/fuse cannot be opened";
        const std::string log = m_tree.path("helper.log");
        // Everything the child needs is made before the fork: it only redirects and starts.
        std::vector<std::string> args{TRAWLET_FAILING_FS, m_tree.path("source"), root()};
        args.insert(args.end(), m_failAt.begin(), m_failAt.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // A bounded wait for the mount to appear, not a timing: the helper needs a moment.
        for (int i = 0; i < 1000; ++i) {
            if (mounted()) return {};
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                std::ifstream in(log);
                return "cannot mount a FUSE file system here: " +
                       std::string(std::istreambuf_iterator<char>(in), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "the FUSE file system did not appear within 10 seconds";
    }

    // The mount point, without a trailing separator, and a file in it.
    std::string root() const { return m_tree.path("mnt"); }
    std::string path(std::string_view name) const { return root() + "/" + std::string(name); }

private:
    bool mounted() const {
        struct stat point, parent;
        return ::stat(root().c_str(), &point) == 0 && ::stat(m_tree.root().c_str(), &parent) == 0 &&
               point.st_dev != parent.st_dev;
    }

    TempTree m_tree;
    std::vector<std::string> m_failAt;
    pid_t m_pid = -1;
};

}  // namespace trawlet::testing
