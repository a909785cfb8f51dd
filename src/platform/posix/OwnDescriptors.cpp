#include "platform/posix/OwnDescriptors.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/posix/HandleTable.h"
#include "platform/win32.h"

// The numbers of the calls, for C libraries that do not name them yet (Linux 5.3 and 5.6).
#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_getfd
#define SYS_pidfd_getfd 438
#endif

namespace trawlet::platform::posix {
namespace {

std::atomic<std::uint32_t> g_tables{0};
thread_local std::uint32_t t_table = 0;

// The process as a descriptor in the process's table, which every table made later copies:
// the way from one of those into the process's table. Open for the life of the process; -1
// where the system has no such descriptor or refuses copies from it (older than Linux 5.6,
// or a sandbox), and then no thread makes a table of its own.
// A process forked from one that had it has its parent's: it makes its own.
int processDescriptor() {
    static std::mutex mutex;
    static pid_t owner = 0;
    static int descriptor = -1;
    const pid_t self = ::getpid();
    std::lock_guard lock(mutex);
    if (owner == self) return descriptor;
    if (descriptor >= 0) ::close(descriptor);
    owner = self;
    descriptor = static_cast<int>(::syscall(SYS_pidfd_open, self, 0));
    if (descriptor < 0) return -1;
    const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, descriptor, descriptor, 0));
    if (copy < 0) {
        ::close(descriptor);
        descriptor = -1;
        return -1;
    }
    ::close(copy);
    return descriptor;
}

// This thread's copies of descriptors of the process's table, those used least lately let
// go first. Closed with the thread, if not before.
class Copies {
public:
    ~Copies() {
        for (const Copy& copy : m_copies) ::close(copy.fd);
    }
    int find(std::uint64_t key) {
        for (Copy& copy : m_copies)
            if (copy.key == key) {
                copy.lastUse = ++m_uses;
                return copy.fd;
            }
        return -1;
    }
    void add(std::uint64_t key, int fd) {
        if (m_copies.size() >= kMaxCopies) {
            auto oldest = m_copies.begin();
            for (auto it = m_copies.begin(); it != m_copies.end(); ++it)
                if (it->lastUse < oldest->lastUse) oldest = it;
            ::close(oldest->fd);
            m_copies.erase(oldest);
        }
        m_copies.push_back({key, fd, ++m_uses});
    }
    // Every copy goes: the table has no room for another one.
    void clear() {
        for (const Copy& copy : m_copies) ::close(copy.fd);
        m_copies.clear();
    }
    void drop(std::uint64_t key) {
        for (auto it = m_copies.begin(); it != m_copies.end(); ++it)
            if (it->key == key) {
                ::close(it->fd);
                m_copies.erase(it);
                return;
            }
    }

private:
    // A reader goes through a folder's files in a few moments, and a large file's pieces
    // are few: a handful of copies at a time is what it uses.
    static constexpr std::size_t kMaxCopies = 16;
    struct Copy {
        std::uint64_t key;
        int fd;
        std::uint64_t lastUse;
    };
    std::vector<Copy> m_copies;
    std::uint64_t m_uses = 0;
};

thread_local Copies t_copies;

// Descriptors of the process's table that threads of their own tables have closed.
std::mutex g_leftMutex;
std::vector<int> g_left;
std::atomic<bool> g_anyLeft{false};
std::atomic<std::size_t> g_leftCount{0};

constexpr std::uint64_t kFolderKeys = std::uint64_t{1} << 63;

}  // namespace

std::uint32_t descriptorTable() { return t_table; }

// A handle's top bit is always clear (HandleTable), a folder key's always set.
std::uint64_t handleKey(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
std::uint64_t folderKey(std::uint64_t serial) { return serial | kFolderKeys; }

int descriptorHere(int fd, std::uint32_t table, std::uint64_t key) {
    if (table == t_table) return fd;
    if (table != 0) {
        errno = EBADF;
        return -1;
    }
    if (const int copy = t_copies.find(key); copy >= 0) return copy;
    int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, processDescriptor(), fd, 0));
    if (copy < 0 && (errno == EMFILE || errno == ENFILE)) {
        // A full table: what this thread keeps open only to spare system calls goes first.
        // Each copy is looked up afresh at every use, so none is in use here.
        t_copies.clear();
        HandleTable::closePending();
        copy = static_cast<int>(::syscall(SYS_pidfd_getfd, processDescriptor(), fd, 0));
    }
    if (copy < 0) return -1;
    t_copies.add(key, copy);
    return copy;
}

void dropCopy(std::uint64_t key) {
    if (t_table != 0) t_copies.drop(key);
}

int closeDescriptor(int fd, std::uint32_t table) {
    if (table == t_table) return ::close(fd);
    if (table != 0) {
        errno = EBADF;
        return -1;
    }
    {
        std::lock_guard lock(g_leftMutex);
        g_left.push_back(fd);
        g_leftCount.store(g_left.size(), std::memory_order_relaxed);
    }
    g_anyLeft.store(true, std::memory_order_release);
    return 0;
}

std::size_t leftDescriptors() { return g_leftCount.load(std::memory_order_relaxed); }

}  // namespace trawlet::platform::posix

namespace trawlet::platform {

bool openOnOwnDescriptors() {
    if (posix::t_table != 0) return true;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer knows a descriptor by its number, one for the whole process: the same
    // number in two tables looks to it like one descriptor that two threads race on (a
    // close in the process's table against a read of a reader's own file of that number).
    // Told to leave the interceptors' own accesses alone (ignore_interceptors_accesses=1),
    // it judges everything else of this path: CI's second run under it asks for that, and
    // for the tables, by TRAWLET_TSAN_OWN_TABLES. Every other run under it keeps the
    // readers in the process's table, where it judges the interceptors too.
    static const bool judged = std::getenv("TRAWLET_TSAN_OWN_TABLES") != nullptr;
    if (!judged) return false;
#endif
    if (posix::processDescriptor() < 0) return false;
    // What this thread left to close later is of the process's table: closed there first.
    posix::HandleTable::closePending();
    if (::unshare(CLONE_FILES) != 0) return false;
    posix::t_table = ++posix::g_tables;
    return true;
}

void closeLeftDescriptors() {
    if (posix::t_table != 0 || !posix::g_anyLeft.load(std::memory_order_acquire)) return;
    std::vector<int> left;
    {
        std::lock_guard lock(posix::g_leftMutex);
        left.swap(posix::g_left);
        posix::g_anyLeft.store(false, std::memory_order_relaxed);
    }
    for (const int fd : left) ::close(fd);
    posix::g_leftCount.fetch_sub(left.size(), std::memory_order_relaxed);
}

}  // namespace trawlet::platform
