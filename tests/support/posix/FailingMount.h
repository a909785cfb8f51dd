#pragma once
// A folder whose files fail to read from a chosen byte on, as on a failing disk or share, or
// whose read of a chosen byte waits until the test lets it go: trawlet-failing-fs
// (FailingFs.cpp) mounted for the life of the object. Files are added first, then mounted:
//
//     FailingMount fs;
//     fs.add("a.txt", bytes, 128 * 1024);  // reads of byte 131072 and beyond fail with EIO
//     fs.add("b.txt", bytes).hold("b.txt", 4096);  // the read of byte 4096 waits
//     if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
//     ...                                  // once fs.held("b.txt"), a reader waits there
//     fs.release("b.txt");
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
        // A read still held would keep the helper from ever unmounting.
        for (const std::string& name : m_held) release(name);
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

    // The first read of `name` that holds byte `at` waits until release(name); every other
    // request to the file system waits meanwhile.
    FailingMount& hold(std::string_view name, std::size_t at) {
        m_held.emplace_back(name);
        m_failAt.push_back(std::string(name) + "@" + std::to_string(at));
        return *this;
    }
    // Whether a file hold() was asked for has been opened yet.
    bool opened(std::string_view name) const {
        return ::access(control(name, ".opened").c_str(), F_OK) == 0;
    }
    // Whether the read hold() asked for has arrived (and waits, unless released before).
    bool held(std::string_view name) const {
        return ::access(control(name, ".reached").c_str(), F_OK) == 0;
    }
    // Lets the held read of `name` go on; called before it arrives, it is not held at all.
    void release(std::string_view name) {
        ::close(::open(control(name, ".released").c_str(), O_WRONLY | O_CREAT, 0600));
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
    // Beside the source folder, where the helper looks (FailingFs.cpp).
    std::string control(std::string_view name, const char* what) const {
        return m_tree.path(std::string(name) + what);
    }
    bool mounted() const {
        struct stat point, parent;
        return ::stat(root().c_str(), &point) == 0 && ::stat(m_tree.root().c_str(), &parent) == 0 &&
               point.st_dev != parent.st_dev;
    }

    TempTree m_tree;
    std::vector<std::string> m_failAt;  // the helper's NAME=OFFSET and NAME@OFFSET
    std::vector<std::string> m_held;
    pid_t m_pid = -1;
};

}  // namespace trawlet::testing
