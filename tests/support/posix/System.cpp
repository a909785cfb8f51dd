/*
 * Tells the tests what a POSIX system offers and does the few things that need its own calls. The
 * functions that return text give a reason to skip a test, and an empty string when there is none.
 * Aside runs a function in a forked child and keeps just its pid: wait() and kill() set it to -1
 * once the child is collected, so the destructor waits only for a child that is still outstanding.
 */
#include "support/System.h"

#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/ListingHooks.h"

namespace trawlet::testing {

std::string withoutFifos() { return {}; }

bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

std::string withoutSymbolicLinks() { return {}; }

std::string withoutFreedesktop() { return {}; }

std::string withoutPermissionBits() {
    return ::geteuid() == 0 ? "permissions do not apply to root" : "";
}

void setMode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode); }

std::string withoutAnyBytesInNames() { return {}; }

std::string withoutCaseSensitiveNames() { return {}; }

// With SIGPIPE as 13 this is 141, the same form in which runProgram() reports a death by signal.
int statusKilledByClosedPipe() { return 128 + SIGPIPE; }

std::string withoutKilling() { return {}; }

struct Aside::State {
    pid_t pid = -1;
};

// The body works on a copy of this process's memory, so only its true or false comes back, as exit
// status 0 or 1; an exception counts as false. Leaving by _exit keeps the child from running the
// parent's exit handlers.
Aside::Aside(std::function<bool()> body) : m_state(std::make_unique<State>()) {
    m_state->pid = ::fork();
    if (m_state->pid == 0) {
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        ::_exit(ok ? 0 : 1);
    }
}

Aside::~Aside() {
    if (m_state->pid > 0) ::waitpid(m_state->pid, nullptr, 0);
}

bool Aside::started() const { return m_state->pid > 0; }

bool Aside::wait() {
    if (m_state->pid <= 0) return false;
    int status = -1;
    ::waitpid(m_state->pid, &status, 0);
    // A later wait() now returns false instead of waiting for a pid the system may have reused.
    m_state->pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Aside::kill() {
    if (m_state->pid <= 0) return;
    ::kill(m_state->pid, SIGKILL);
    ::waitpid(m_state->pid, nullptr, 0);
    m_state->pid = -1;
}

void letListingsReuse(std::chrono::nanoseconds settled, std::chrono::nanoseconds maxAge) {
    trawlet::platform::posix::setListingReuse({.settled = settled, .maxAge = maxAge});
}

void restoreListingReuse() { trawlet::platform::posix::setListingReuse({}); }

int deepTreeLevels(int levels) { return levels; }

std::size_t heapBlockSize(void* block) { return malloc_usable_size(block); }

void removeTree(const std::filesystem::path& root) {
    std::error_code ignored;
    // Give back permissions a test took away, so that everything can be removed.
    const auto all = std::filesystem::perms::owner_all;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows a link and could alter a target outside the tree. A folder
        // gets its permissions here before the iterator steps into it.
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), all, std::filesystem::perm_options::add,
                                         ignored);
    }
    std::filesystem::permissions(root, all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root, ignored);
}

std::string programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace trawlet::testing
