#include "platform/posix/FindListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Folders.h"
#include "platform/ListedNames.h"
#include "platform/NamePattern.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/posix/KeptFolder.h"

namespace trawlet::platform::posix {

namespace {

// Kernel file systems whose entries are views of kernel state, not files: reading them
// can block (kmsg), never end, or have effects, so every entry there is marked system.
bool isPseudoFileSystem(long type) {
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x9FA0ul:      // proc
    case 0x62656572ul:  // sysfs
    case 0x64626720ul:  // debugfs
    case 0x74726163ul:  // tracefs
    case 0x73636673ul:  // securityfs
    case 0x0027E0EBul:  // cgroup
    case 0x63677270ul:  // cgroup2
    case 0x6165676Cul:  // pstore
    case 0xCAFE4A11ul:  // bpf
    case 0x62656570ul:  // configfs
    case 0xDE5E81E4ul:  // efivarfs
    case 0x00001CD1ul:  // devpts
    case 0x65735543ul:  // fusectl
    case 0xF97CFF8Cul:  // selinuxfs
    case 0x43415D53ul:  // smackfs
    case 0x42494E4Dul:  // binfmt_misc
    case 0x19800202ul:  // mqueue
    case 0x6E736673ul:  // nsfs
        return true;
    default: return false;
    }
}

// The local file systems this layer trusts, and for what:
// - times: every added, removed or renamed entry moves the directory's change time.
//   Elsewhere (network and user-space file systems above all, where the times come from
//   another clock or from a cache) a folder is always read afresh;
// - whole reads: a read of a regular file comes back short only at the file's end (or,
//   after some pages, at a page that failed: a count of whole pages). Elsewhere a file's
//   open looks at it (see ListedEntry::regularByListing).
struct TrustedFileSystem {
    unsigned long type;
    bool times;
    bool wholeReads;
};
constexpr TrustedFileSystem kTrustedFileSystems[] = {
    {0xEF53ul, true, true},       // ext2, ext3, ext4
    {0x58465342ul, true, true},   // xfs
    {0x9123683Eul, true, true},   // btrfs
    {0x01021994ul, true, true},   // tmpfs
    {0xF2F52010ul, true, true},   // f2fs
    {0x794C7630ul, true, false},  // overlayfs: its files are read where they lie below
    {0x2FC12FC1ul, true, false},  // zfs
};

const TrustedFileSystem* trusted(long type) {
    const unsigned long key = static_cast<unsigned long>(type) & 0xFFFFFFFFul;
    for (const TrustedFileSystem& fs : kTrustedFileSystems)
        if (fs.type == key) return &fs;
    return nullptr;
}

bool keepsDirectoryTimes(long type) {
    const TrustedFileSystem* fs = trusted(type);
    return fs && fs->times;
}

bool readsWhole(long type) {
    const TrustedFileSystem* fs = trusted(type);
    return fs && fs->wholeReads;
}

// An entry's attribute byte may carry this bit besides the attributes: a regular file by
// the directory's own word, which lies on its folder's file system.
constexpr unsigned char kListedRegular = 0x80;

std::uint64_t fileTimeOf(const struct timespec& t) {
    // FILETIME counts 100 ns ticks from 1601-01-01; the Unix epoch is 11644473600 s later.
    constexpr std::int64_t kEpochOffset = 11644473600LL;
    const std::int64_t seconds = static_cast<std::int64_t>(t.tv_sec) + kEpochOffset;
    if (seconds < 0) return 0;
    return static_cast<std::uint64_t>(seconds) * 10000000u +
           static_cast<std::uint64_t>(t.tv_nsec / 100);
}

FILETIME split(std::uint64_t ticks) {
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

// The folder's descriptor, closed on every way out.
class FolderFd {
public:
    explicit FolderFd(int fd) : m_fd(fd) {}
    ~FolderFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::int64_t nowNs(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return nanoseconds(t);
}

// The file system types of the devices this thread met lately. A walk meets the same device
// in folder after folder: statfs is asked once a second per device, not once per folder.
// Kept so briefly because a device number may be given to another file system after an
// unmount.
class KnownDevices {
public:
    static constexpr std::int64_t kLifeNs = 1000000000;

    // The type of `device`, when this thread learnt it less than kLifeNs ago.
    static std::optional<long> type(dev_t device, std::int64_t now) {
        for (const Known& known : t_known)
            if (known.device == device && now < known.until) return known.type;
        return std::nullopt;
    }
    static void learn(dev_t device, long type, std::int64_t now) {
        std::erase_if(t_known,
                      [&](const Known& k) { return k.device == device || now >= k.until; });
        t_known.push_back({device, type, now + kLifeNs});
    }

private:
    struct Known {
        dev_t device;
        long type;
        std::int64_t until;  // coarse monotonic clock, ns
    };
    static thread_local std::vector<Known> t_known;
};

thread_local std::vector<KnownDevices::Known> KnownDevices::t_known;

// Which devices of this listing are kernel pseudo file systems; nearly every listing meets
// one device only, its folder's.
class DeviceKinds {
public:
    DeviceKinds(int folderFd, const struct stat& folder)
        : m_folderDevice(folder.st_dev), m_now(nowNs(CLOCK_MONOTONIC_COARSE)) {
        if (const auto known = KnownDevices::type(folder.st_dev, m_now)) {
            m_folderType = *known;
            m_folderKnown = true;
        } else if (struct statfs fs; fstatfs(folderFd, &fs) == 0) {
            m_folderType = fs.f_type;
            m_folderKnown = true;
            KnownDevices::learn(folder.st_dev, fs.f_type, m_now);
        }
    }

    long folderType() const { return m_folderType; }
    // Whether the folder itself lies on a pseudo file system: an entry that is no mount
    // point lies where its folder does.
    bool folderPseudo() const { return m_folderKnown && isPseudoFileSystem(m_folderType); }

    bool pseudo(dev_t device, int folderFd, const char* name, bool followLink) {
        if (device == m_folderDevice) return folderPseudo();
        if (const auto known = KnownDevices::type(device, m_now)) return isPseudoFileSystem(*known);
        bool pseudo = false;
        const int fd = openat(folderFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd >= 0) {
            struct statfs fs;
            if (fstatfs(fd, &fs) == 0) {
                pseudo = isPseudoFileSystem(fs.f_type);
                KnownDevices::learn(device, fs.f_type, m_now);
            }
            close(fd);
        }
        return pseudo;
    }

private:
    dev_t m_folderDevice;
    std::int64_t m_now;
    long m_folderType = 0;
    bool m_folderKnown = false;
};

// The folder's own look, and whether it is the root of a mount (its ".." then lies on
// another device); statx tells both in one call. Where it cannot tell, the folder counts
// as a mount's root.
bool lookAtFolder(int fd, struct stat& st, bool& mountRoot) {
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) != 0) {
        if (errno != ENOSYS) return false;
        mountRoot = true;
        return fstat(fd, &st) == 0;
    }
    st = {};
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), sx.stx_atime.tv_nsec};
    st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), sx.stx_mtime.tv_nsec};
    st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), sx.stx_ctime.tv_nsec};
    mountRoot = !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) ||
                (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

// Every thread that lists has a number of its own, never used again (an address would be,
// by a later thread), that marks the snapshots it read (ListingWay::reuseOwnRead).
thread_local const std::uint64_t t_lister = [] {
    static std::atomic<std::uint64_t> listers{0};
    return listers.fetch_add(1, std::memory_order_relaxed) + 1;
}();

bool givenUp(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

// The tests' hook, see setListingProgress.
class ListingProgress {
public:
    static ListingProgress& instance() {
        static ListingProgress* progress = new ListingProgress;
        return *progress;
    }
    void set(ListingProgressHook hook) {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
        m_set = static_cast<bool>(m_hook);
    }
    // The hook for one listing; empty, and no lock taken, when there is none.
    ListingProgressHook get() {
        if (!m_set) return {};
        std::lock_guard lock(m_mutex);
        return m_hook;
    }

private:
    std::mutex m_mutex;
    ListingProgressHook m_hook;
    std::atomic<bool> m_set{false};
};

// What a directory was when it was read: a later listing that finds the same takes the
// entries read then.
struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    off_t size = 0;
    nlink_t links = 0;

    static FolderState of(const struct stat& st) {
        return {st.st_dev,  st.st_ino,  nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
                st.st_size, st.st_nlink};
    }
    bool operator==(const FolderState&) const = default;
};

}  // namespace

// All entries of one folder in listing order, shared by the listings that hand them out.
// Each entry's record starts with its attribute bits (one byte: every bit the listing gives
// is below 0x40); a snapshot with every detail adds the size and the three times after them.
struct FindListing::Snapshot {
    // The details of an entry of a full snapshot, after its attribute byte.
    struct Details {
        std::uint64_t size;
        std::uint64_t writeTime;  // FILETIME ticks
        std::uint64_t accessTime;
        std::uint64_t changeTime;
    };
    static constexpr std::size_t kKindsHeader = 1;
    static constexpr std::size_t kFullHeader = 1 + sizeof(Details);

    explicit Snapshot(bool full) : names(full ? kFullHeader : kKindsHeader), full(full) {}

    ListedNames names;
    FolderState state;
    std::int64_t readAt = 0;   // steady clock, ns
    std::uint64_t readOn = 0;  // the t_lister of the thread that read it
    bool reusable = false;
    bool wholeReads = false;  // its folder's file system reads files whole (readsWhole)
    const bool full;          // every entry has its read-only bit, size and times

    // `name` must be followed by a terminating zero in memory. False when no more entries
    // fit in the snapshot.
    bool add(int folderFd, std::string_view name, unsigned char direntType,
             const struct stat* known, DeviceKinds& devices);
    // As add, but a regular file by the directory's word is taken as it is, without a look
    // of its own: what only that look tells (read-only bit, size, times) stays zero.
    bool addKind(int folderFd, std::string_view name, unsigned char direntType,
                 DeviceKinds& devices);
    bool append(std::string_view name, DWORD attributes, const Details& details);
};

namespace {

// The snapshot of the last folder read whole, for the listing that follows it: one for the
// process, and one of its own for each thread that trusts its own listings, whose reads are
// all that it takes (several such threads list at once, and would take turns in one).
class KeptSnapshot {
public:
    static KeptSnapshot& instance() {
        // Never destroyed: listings may still be opened while static objects go away.
        static KeptSnapshot* kept = new KeptSnapshot;
        return *kept;
    }
    static KeptSnapshot& forThisThread(bool reuseOwnRead) {
        if (!reuseOwnRead) return instance();
        thread_local KeptSnapshot own;
        return own;
    }

    // The kept entries of `folder` if they still hold: its state now is `state`, or, for null,
    // this thread read them (ListingWay::reuseOwnRead). A listing that hands out every detail
    // takes only a snapshot that has them all.
    std::shared_ptr<const FindListing::Snapshot> take(const std::string& folder,
                                                      const FolderState* state, std::int64_t now,
                                                      bool full) {
        const std::int64_t maxAge = rules().maxAge.count();
        std::lock_guard lock(m_mutex);
        if (!m_snapshot || m_folder != folder ||
            (state ? m_snapshot->state != *state : m_snapshot->readOn != t_lister) ||
            now - m_snapshot->readAt > maxAge || (full && !m_snapshot->full))
            return nullptr;
        g_reused.fetch_add(1, std::memory_order_relaxed);
        return m_snapshot;
    }
    // Whether the kept entries are those of `folder`, whatever their state.
    bool holds(std::string_view folder) {
        std::lock_guard lock(m_mutex);
        return m_snapshot && m_folder == folder;
    }
    void keep(const std::string& folder, std::shared_ptr<const FindListing::Snapshot> snapshot) {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
        m_snapshot = std::move(snapshot);
    }
    void drop() {
        std::shared_ptr<const FindListing::Snapshot> dropped;
        std::lock_guard lock(m_mutex);
        m_folder.clear();
        // Let go of outside the lock: the last holder frees its blocks.
        dropped.swap(m_snapshot);
    }
    // The rules are the process's, whichever snapshot they are asked of; read without a
    // lock, as every listing reads them.
    static ListingReuse rules() {
        return {std::chrono::nanoseconds(g_settled.load(std::memory_order_relaxed)),
                std::chrono::nanoseconds(g_maxAge.load(std::memory_order_relaxed))};
    }
    // Also drops the process's kept entries (those of threads that trust their own go with
    // their threads).
    static void setRules(const ListingReuse& rules) {
        g_settled = rules.settled.count();
        g_maxAge = rules.maxAge.count();
        instance().drop();
    }
    static std::uint64_t reused() { return g_reused.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<std::int64_t> g_settled{ListingReuse{}.settled.count()};
    static inline std::atomic<std::int64_t> g_maxAge{ListingReuse{}.maxAge.count()};
    static inline std::atomic<std::uint64_t> g_reused{0};
    std::mutex m_mutex;
    std::string m_folder;
    std::shared_ptr<const FindListing::Snapshot> m_snapshot;
};

}  // namespace

void setListingReuse(const ListingReuse& rules) { KeptSnapshot::setRules(rules); }

std::uint64_t reusedListings() { return KeptSnapshot::reused(); }

void setListingProgress(ListingProgressHook progress) {
    ListingProgress::instance().set(std::move(progress));
}

FindListing::FindListing() = default;
FindListing::~FindListing() = default;

std::shared_ptr<const HeldFolder> FindListing::held() const {
    return m_folder ? m_folder->hold() : nullptr;
}

bool onPseudoFileSystem(int fd, std::uint64_t device) {
    const std::int64_t now = nowNs(CLOCK_MONOTONIC_COARSE);
    const auto dev = static_cast<dev_t>(device);
    if (const auto known = KnownDevices::type(dev, now)) return isPseudoFileSystem(*known);
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    KnownDevices::learn(dev, fs.f_type, now);
    return isPseudoFileSystem(fs.f_type);
}

bool FindListing::atEnd() const { return !m_snapshot || m_next >= m_snapshot->names.size(); }

void FindListing::skipUnmatched() {
    if (!m_snapshot) return;
    const ListedNames& names = m_snapshot->names;
    const std::size_t count = names.size();
    // The records lie in the order they were read, not in this one: the next few are asked
    // for from memory before they are needed.
    constexpr std::size_t kAhead = 8;
    if (m_next + kAhead < count) __builtin_prefetch(names.header(names.at(m_next + kAhead)));
    if (!m_pattern) return;
    while (m_next < count && !m_pattern->matches(names.name(names.at(m_next)))) {
        if (m_next + kAhead < count) __builtin_prefetch(names.header(names.at(m_next + kAhead)));
        // A pattern that takes few of a huge folder's names must not hold up a listing
        // that is given up.
        if (++m_next % 4096 == 0 && givenUp(m_cancel)) m_next = count;
    }
}

DWORD FindListing::open(std::string_view path, Last last, Detail detail, const ListingWay& way) {
    m_folder.reset();
    m_snapshot.reset();
    m_pattern.reset();
    m_detail = detail;
    m_next = 0;
    m_cancel = way.cancel;
    const bool full = detail == Detail::Full;

    const std::size_t cut = path.rfind(kPathSeparator);
    const std::string_view pattern = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (pattern.empty()) return ERROR_FILE_NOT_FOUND;
    // The folder part is names only, whatever bytes they hold: on Linux `?` and `*` are
    // legal in a folder's name, and a folder is only ever opened by its name.
    std::string folder;
    if (cut == std::string_view::npos)
        folder = ".";
    else
        folder = cut == 0 ? std::string(1, kPathSeparator) : std::string(path.substr(0, cut));
    const NamePattern names =
        last == Last::Name ? NamePattern::exactName(pattern) : NamePattern(pattern);
    const std::int64_t wallStart = nowNs(CLOCK_REALTIME);
    const std::int64_t steadyStart = nowNs(CLOCK_MONOTONIC);
    KeptSnapshot& kept = KeptSnapshot::forThisThread(way.reuseOwnRead);

    if (names.hasWildcards() && kept.holds(folder)) {
        // The folder read last, listed again (the walk's sub-folder pass after its file
        // pass): one look at it, without opening it, tells whether its entries still hold;
        // a thread that trusts its own listings takes them without it. Its descriptor is
        // opened only if its files or sub-folders are opened after all.
        std::shared_ptr<const Snapshot> known;
        struct stat st;
        if (way.reuseOwnRead) {
            known = kept.take(folder, nullptr, steadyStart, full);
        } else if (KeptFolder::statForListing(folder, way.parent.get(), st) == 0 &&
                   S_ISDIR(st.st_mode)) {
            const FolderState state = FolderState::of(st);
            known = kept.take(folder, &state, steadyStart, full);
        }
        if (known) {
            m_snapshot = std::move(known);
            m_folder = KeptFolder::keep(std::move(folder), -1, way.parent);
            if (!names.matchesEverything()) m_pattern.emplace(names);
            skipUnmatched();
            return atEnd() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
        }
    }

    const int fd = KeptFolder::openForListing(folder, way.parent.get());
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? ERROR_PATH_NOT_FOUND : winErrorFromErrno(error);
    }
    FolderFd dir(fd);
    struct stat folderStat;
    bool mountRoot = true;
    if (!lookAtFolder(fd, folderStat, mountRoot)) return winErrorFromErrno(errno);
    const FolderState state = FolderState::of(folderStat);

    if (!names.hasWildcards()) {
        auto snapshot = std::make_shared<Snapshot>(true);
        DeviceKinds devices(fd, folderStat);
        const std::string name(pattern);
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            snapshot->add(fd, name, DT_UNKNOWN, &st, devices);
        } else {
            if (errno != ENOENT) return winErrorFromErrno(errno);
            // Not there under its exact name: the first entry in listing order that
            // matches it without regard to case.
            std::string best;
            unsigned char bestType = DT_UNKNOWN;
            std::vector<char> buffer(32 * 1024);
            for (;;) {
                const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
                if (got <= 0) break;
                for (ssize_t at = 0; at < got;) {
                    const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
                    at += entry->d_reclen;
                    const std::string_view name(entry->d_name);
                    if (names.matches(name) &&
                        (best.empty() || NamePattern::listedBefore(name, best))) {
                        best = name;
                        bestType = entry->d_type;
                    }
                }
            }
            if (!best.empty()) snapshot->add(fd, best, bestType, nullptr, devices);
        }
        m_snapshot = std::move(snapshot);
        // The one file found opens relative to its folder too, as every listing's files do:
        // by its path it could not be opened at all once that is longer than the system's
        // limit, deep in a tree.
        if (!atEnd()) m_folder = KeptFolder::keep(std::move(folder), dir.release(), way.parent);
        return atEnd() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }

    // Another folder's kept entries go before this one is read, so that two large folders
    // are never held at once.
    kept.drop();
    // Every entry is read and looked at, whatever the pattern: the next listing of this
    // folder, the walk's sub-folder pass, needs them all.
    auto snapshot = std::make_shared<Snapshot>(full);
    DeviceKinds devices(fd, folderStat);
    const ListingProgressHook progress = ListingProgress::instance().get();
    // One buffer per listing thread, made on its first listing.
    constexpr std::size_t kBufferSize = 32 * 1024;
    static thread_local std::unique_ptr<dirent64[]> t_buffer;
    if (!t_buffer) t_buffer.reset(new dirent64[kBufferSize / sizeof(dirent64) + 1]);
    char* const buffer = reinterpret_cast<char*>(t_buffer.get());
    bool whole = true;
    while (whole) {
        if (givenUp(m_cancel)) return ERROR_OPERATION_ABORTED;
        const ssize_t got = getdents64(fd, buffer, kBufferSize);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            whole = false;  // what was read so far is listed, and never kept
            break;
        }
        for (ssize_t at = 0; at < got && whole;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name.size() >= MAX_PATH) continue;
            bool added;
            if (name == ".") {
                // The folder itself was looked at already.
                added = snapshot->add(fd, name, entry->d_type, &folderStat, devices);
            } else if (name == ".." && !full && !mountRoot) {
                // Within one mount the parent lies on the folder's device, and its kind
                // needs no look of its own.
                added = snapshot->append(
                    name,
                    FILE_ATTRIBUTE_DIRECTORY | (devices.folderPseudo() ? FILE_ATTRIBUTE_SYSTEM : 0),
                    {});
            } else if (full) {
                added = snapshot->add(fd, name, entry->d_type, nullptr, devices);
            } else {
                added = snapshot->addKind(fd, name, entry->d_type, devices);
            }
            // A folder of more than 4 GiB of names: what fits is listed, and never kept.
            if (!added) whole = false;
        }
        if (progress) progress(folder, snapshot->names.size(), m_cancel);
    }
    if (!snapshot->names.sort(m_cancel)) return ERROR_OPERATION_ABORTED;
    snapshot->state = state;
    snapshot->readAt = steadyStart;
    snapshot->readOn = t_lister;
    snapshot->wholeReads = readsWhole(devices.folderType());
    const ListingReuse rules = KeptSnapshot::rules();
    snapshot->reusable =
        whole && keepsDirectoryTimes(devices.folderType()) &&
        std::max(state.modified, state.changed) < wallStart - rules.settled.count();
    if (snapshot->reusable) kept.keep(folder, snapshot);
    m_snapshot = std::move(snapshot);

    // The files and sub-folders of this listing are opened next, relative to the folder.
    m_folder = KeptFolder::keep(std::move(folder), dir.release(), way.parent);

    if (!names.matchesEverything()) m_pattern.emplace(names);
    skipUnmatched();
    return atEnd() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

bool FindListing::Snapshot::add(int folderFd, std::string_view name, unsigned char direntType,
                                const struct stat* known, DeviceKinds& devices) {
    // d_name and the callers' strings are terminated; `name` views all of it.
    const char* cname = name.data();
    struct stat st;
    if (known) {
        st = *known;
    } else if (fstatat(folderFd, cname, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;  // removed since the folder was read
        // A folder that may be read but not searched: its entries are still listed, by
        // the type the directory itself records.
        DWORD attributes = direntType == DT_DIR   ? FILE_ATTRIBUTE_DIRECTORY
                           : direntType == DT_REG ? FILE_ATTRIBUTE_ARCHIVE
                                                  : FILE_ATTRIBUTE_SYSTEM;
        if (name[0] == '.' && !isDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
        return append(name, attributes, {});
    }

    DWORD attributes = 0;
    bool pseudo = devices.pseudo(st.st_dev, folderFd, cname, false);
    if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (fstatat(folderFd, cname, &target, 0) == 0 && S_ISREG(target.st_mode)) {
            // A link to a regular file is that file.
            st = target;
            pseudo = pseudo || devices.pseudo(target.st_dev, folderFd, cname, true);
            attributes = FILE_ATTRIBUTE_ARCHIVE;
        } else {
            // Dangling, or a link to a folder (never walked, so link loops cannot happen),
            // or to something that would block a reader.
            attributes = FILE_ATTRIBUTE_SYSTEM;
        }
    } else if (S_ISDIR(st.st_mode)) {
        attributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        attributes = FILE_ATTRIBUTE_ARCHIVE;
    } else {
        attributes = FILE_ATTRIBUTE_SYSTEM;  // FIFOs, sockets and devices
    }
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    if (pseudo) attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (name[0] == '.' && !isDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;

    Details details{};
    details.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    details.writeTime = fileTimeOf(st.st_mtim);
    details.accessTime = fileTimeOf(st.st_atim);
    details.changeTime = fileTimeOf(st.st_ctim);
    return append(name, attributes, details);
}

bool FindListing::Snapshot::addKind(int folderFd, std::string_view name, unsigned char direntType,
                                    DeviceKinds& devices) {
    // Most entries of a tree are regular files, and for them the directory's word is
    // enough: a file that is no mount point lies on its folder's file system. A folder
    // may be a mount point (of proc, say), a link must be followed and an entry of
    // unknown kind looked at, so those few take the full look. A file mounted over
    // another file is the one case taken for its folder's kind here.
    if (direntType != DT_REG) return add(folderFd, name, direntType, nullptr, devices);
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE | kListedRegular;
    if (devices.folderPseudo()) attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (name[0] == '.' && !isDotName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    return append(name, attributes, {});
}

bool FindListing::Snapshot::append(std::string_view name, DWORD attributes,
                                   const Details& details) {
    char* header = names.add(name);
    if (!header) return false;
    header[0] = static_cast<char>(attributes);
    if (full) std::memcpy(header + 1, &details, sizeof details);
    return true;
}

bool FindListing::next(WIN32_FIND_DATAA& data, bool* regularByListing) {
    if (atEnd()) return false;
    const ListedNames& names = m_snapshot->names;
    const std::uint32_t record = names.at(m_next++);
    const char* header = names.header(record);
    // Field by field rather than clearing the whole record first: that alone cost as much
    // as the rest of handing out an entry. The name comes with its terminator.
    data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = FILETIME{};
    data.nFileSizeHigh = data.nFileSizeLow = 0;
    data.dwReserved0 = data.dwReserved1 = 0;
    data.cAlternateFileName[0] = '\0';
    data.dwFileAttributes = static_cast<unsigned char>(header[0]) & ~DWORD{kListedRegular};
    // A listing of kinds gives the same, whatever its snapshot holds besides.
    if (m_detail == Detail::Full) {
        Snapshot::Details details;
        std::memcpy(&details, header + 1, sizeof details);
        data.ftCreationTime = split(details.changeTime);
        data.ftLastAccessTime = split(details.accessTime);
        data.ftLastWriteTime = split(details.writeTime);
        data.nFileSizeHigh = static_cast<DWORD>(details.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(details.size & 0xFFFFFFFFu);
    } else {
        data.dwFileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    }
    const char* name = names.name(record);
    const std::size_t length = std::strlen(name);
    std::memcpy(data.cFileName, name, length + 1);
    if (regularByListing)
        *regularByListing = (static_cast<unsigned char>(header[0]) & kListedRegular) &&
                            m_snapshot->wholeReads &&
                            !(data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM);
    skipUnmatched();
    return true;
}

}  // namespace trawlet::platform::posix
