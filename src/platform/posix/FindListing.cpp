#include "platform/posix/FindListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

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

// Local file systems on which every added, removed or renamed entry moves the directory's
// change time. Elsewhere (network and user-space file systems above all, where the times
// come from another clock or from a cache) a folder is always read afresh.
bool keepsDirectoryTimes(long type) {
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0xEF53ul:      // ext2, ext3, ext4
    case 0x58465342ul:  // xfs
    case 0x9123683Eul:  // btrfs
    case 0x01021994ul:  // tmpfs
    case 0xF2F52010ul:  // f2fs
    case 0x794C7630ul:  // overlayfs
    case 0x2FC12FC1ul:  // zfs
        return true;
    default: return false;
    }
}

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

// Which devices of this listing are kernel pseudo file systems. statfs is asked once per
// device met; nearly every listing meets one device, its folder's.
class DeviceKinds {
public:
    DeviceKinds(int folderFd, const struct stat& folder) {
        struct statfs fs;
        if (fstatfs(folderFd, &fs) == 0) {
            m_known.push_back({folder.st_dev, isPseudoFileSystem(fs.f_type)});
            m_folderType = fs.f_type;
        }
    }

    long folderType() const { return m_folderType; }
    // Whether the folder itself lies on a pseudo file system: an entry that is no mount
    // point lies where its folder does.
    bool folderPseudo() const { return !m_known.empty() && m_known.front().pseudo; }

    bool pseudo(dev_t device, int folderFd, const char* name, bool followLink) {
        for (const auto& known : m_known) {
            if (known.device == device) return known.pseudo;
        }
        bool pseudo = false;
        const int fd = openat(folderFd, name, O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
        if (fd >= 0) {
            struct statfs fs;
            if (fstatfs(fd, &fs) == 0) {
                pseudo = isPseudoFileSystem(fs.f_type);
                m_known.push_back({device, pseudo});
            }
            close(fd);
        }
        return pseudo;
    }

private:
    struct Known {
        dev_t device;
        bool pseudo;
    };
    std::vector<Known> m_known;
    long m_folderType = 0;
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

std::int64_t nowNs(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return nanoseconds(t);
}

}  // namespace

// All entries of one folder in listing order, shared by the listings that hand them out.
struct FindListing::Snapshot {
    std::string names;
    std::vector<Entry> entries;
    FolderState state;
    std::int64_t readAt = 0;  // steady clock, ns
    bool reusable = false;
    bool full = true;  // every entry has its read-only bit, size and times

    std::string_view nameOf(const Entry& entry) const {
        return std::string_view(names).substr(entry.nameOffset, entry.nameLength);
    }

    // `name` must be followed by a terminating zero in memory.
    void add(int folderFd, std::string_view name, unsigned char direntType,
             const struct stat* known, DeviceKinds& devices);
    // As add, but a regular file by the directory's word is taken as it is, without a look
    // of its own: what only that look tells (read-only bit, size, times) stays zero.
    void addKind(int folderFd, std::string_view name, unsigned char direntType,
                 DeviceKinds& devices);
    void append(std::string_view name, const Entry& entry);
    void sort();
};

namespace {

// The snapshot of the last folder read whole, for the listing that follows it.
class KeptSnapshot {
public:
    static KeptSnapshot& instance() {
        // Never destroyed: listings may still be opened while static objects go away.
        static KeptSnapshot* kept = new KeptSnapshot;
        return *kept;
    }

    // A listing that hands out every detail takes only a snapshot that has them all.
    std::shared_ptr<const FindListing::Snapshot> take(const std::string& folder,
                                                      const FolderState& state, std::int64_t now,
                                                      bool full) {
        std::lock_guard lock(m_mutex);
        if (!m_snapshot || m_folder != folder || m_snapshot->state != state ||
            now - m_snapshot->readAt > m_rules.maxAge.count() || (full && !m_snapshot->full))
            return nullptr;
        ++m_reused;
        return m_snapshot;
    }
    void keep(const std::string& folder, std::shared_ptr<const FindListing::Snapshot> snapshot) {
        std::lock_guard lock(m_mutex);
        m_folder = folder;
        m_snapshot = std::move(snapshot);
    }
    void drop() {
        std::lock_guard lock(m_mutex);
        m_folder.clear();
        m_snapshot.reset();
    }
    ListingReuse rules() {
        std::lock_guard lock(m_mutex);
        return m_rules;
    }
    void setRules(const ListingReuse& rules) {
        std::lock_guard lock(m_mutex);
        m_rules = rules;
        m_folder.clear();
        m_snapshot.reset();
    }
    std::uint64_t reused() {
        std::lock_guard lock(m_mutex);
        return m_reused;
    }

private:
    std::mutex m_mutex;
    ListingReuse m_rules;
    std::string m_folder;
    std::shared_ptr<const FindListing::Snapshot> m_snapshot;
    std::uint64_t m_reused = 0;
};

}  // namespace

void setListingReuse(const ListingReuse& rules) { KeptSnapshot::instance().setRules(rules); }

std::uint64_t reusedListings() { return KeptSnapshot::instance().reused(); }

FindListing::FindListing() = default;
FindListing::~FindListing() = default;

std::size_t FindListing::count() const {
    if (!m_snapshot) return 0;
    return m_all ? m_snapshot->entries.size() : m_selected.size();
}

DWORD FindListing::open(std::string_view path, Last last, Detail detail) {
    m_folder.reset();
    m_snapshot.reset();
    m_selected.clear();
    m_all = false;
    m_detail = detail;
    m_next = 0;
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

    const int fd = KeptFolder::openForListing(folder);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? ERROR_PATH_NOT_FOUND : winErrorFromErrno(error);
    }
    FolderFd dir(fd);
    const NamePattern names =
        last == Last::Name ? NamePattern::exactName(pattern) : NamePattern(pattern);
    const std::int64_t wallStart = nowNs(CLOCK_REALTIME);
    const std::int64_t steadyStart = nowNs(CLOCK_MONOTONIC);
    struct stat folderStat;
    if (fstat(fd, &folderStat) != 0) return winErrorFromErrno(errno);
    const FolderState state = FolderState::of(folderStat);

    auto snapshot = std::make_shared<Snapshot>();
    if (!names.hasWildcards()) {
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
        m_all = true;
        return atEnd() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }

    KeptSnapshot& kept = KeptSnapshot::instance();
    if (auto known = kept.take(folder, state, steadyStart, full)) {
        m_snapshot = std::move(known);
    } else {
        // Every entry is read and looked at, whatever the pattern: the next listing of
        // this folder, the walk's sub-folder pass, needs them all.
        DeviceKinds devices(fd, folderStat);
        std::vector<char> buffer(32 * 1024);
        bool whole = true;
        for (;;) {
            const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
            if (got == 0) break;
            if (got < 0) {
                if (errno == EINTR) continue;
                whole = false;  // what was read so far is listed, and never kept
                break;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const std::string_view name(entry->d_name);
                if (name.size() >= MAX_PATH) continue;
                // The folder itself was looked at already.
                if (name == ".")
                    snapshot->add(fd, name, entry->d_type, &folderStat, devices);
                else if (full)
                    snapshot->add(fd, name, entry->d_type, nullptr, devices);
                else
                    snapshot->addKind(fd, name, entry->d_type, devices);
            }
        }
        snapshot->full = full;
        snapshot->sort();
        snapshot->state = state;
        snapshot->readAt = steadyStart;
        const ListingReuse rules = kept.rules();
        snapshot->reusable =
            whole && keepsDirectoryTimes(devices.folderType()) &&
            std::max(state.modified, state.changed) < wallStart - rules.settled.count();
        if (snapshot->reusable)
            kept.keep(folder, snapshot);
        else
            kept.drop();
        m_snapshot = std::move(snapshot);
    }

    // The files and sub-folders of this listing are opened next, relative to the folder.
    m_folder = KeptFolder::keep(std::move(folder), dir.release());

    m_all = names.matchesEverything();
    if (!m_all) {
        const auto& entries = m_snapshot->entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (names.matches(m_snapshot->nameOf(entries[i])))
                m_selected.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return atEnd() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

void FindListing::Snapshot::add(int folderFd, std::string_view name, unsigned char direntType,
                                const struct stat* known, DeviceKinds& devices) {
    // d_name and the callers' strings are terminated; `name` views all of it.
    const char* cname = name.data();
    struct stat st;
    if (known) {
        st = *known;
    } else if (fstatat(folderFd, cname, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;  // removed since the folder was read
        // A folder that may be read but not searched: its entries are still listed, by
        // the type the directory itself records.
        Entry entry{};
        entry.attributes = direntType == DT_DIR   ? FILE_ATTRIBUTE_DIRECTORY
                           : direntType == DT_REG ? FILE_ATTRIBUTE_ARCHIVE
                                                  : FILE_ATTRIBUTE_SYSTEM;
        if (name[0] == '.' && !isDotName(name)) entry.attributes |= FILE_ATTRIBUTE_HIDDEN;
        append(name, entry);
        return;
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

    Entry entry{};
    entry.attributes = attributes;
    entry.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    entry.writeTime = fileTimeOf(st.st_mtim);
    entry.accessTime = fileTimeOf(st.st_atim);
    entry.changeTime = fileTimeOf(st.st_ctim);
    append(name, entry);
}

void FindListing::Snapshot::addKind(int folderFd, std::string_view name, unsigned char direntType,
                                    DeviceKinds& devices) {
    // Most entries of a tree are regular files, and for them the directory's word is
    // enough: a file that is no mount point lies on its folder's file system. A folder
    // may be a mount point (of proc, say), a link must be followed and an entry of
    // unknown kind looked at, so those few take the full look. A file mounted over
    // another file is the one case taken for its folder's kind here.
    if (direntType != DT_REG) {
        add(folderFd, name, direntType, nullptr, devices);
        return;
    }
    Entry entry{};
    entry.attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (devices.folderPseudo()) entry.attributes |= FILE_ATTRIBUTE_SYSTEM;
    if (name[0] == '.' && !isDotName(name)) entry.attributes |= FILE_ATTRIBUTE_HIDDEN;
    append(name, entry);
}

void FindListing::Snapshot::append(std::string_view name, const Entry& entry) {
    Entry& added = entries.emplace_back(entry);
    added.nameOffset = static_cast<std::uint32_t>(names.size());
    added.nameLength = static_cast<std::uint32_t>(name.size());
    names.append(name);
}

void FindListing::Snapshot::sort() {
    for (Entry& entry : entries) entry.sortKey = NamePattern::sortKey(nameOf(entry));
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        return NamePattern::listedBefore(nameOf(a), nameOf(b));
    });
}

bool FindListing::next(WIN32_FIND_DATAA& data) {
    if (atEnd()) return false;
    const std::size_t index = m_all ? m_next : m_selected[m_next];
    ++m_next;
    const Entry& entry = m_snapshot->entries[index];
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = entry.attributes;
    // A listing of kinds gives the same, whatever its snapshot holds besides.
    if (m_detail == Detail::Full) {
        data.ftCreationTime = split(entry.changeTime);
        data.ftLastAccessTime = split(entry.accessTime);
        data.ftLastWriteTime = split(entry.writeTime);
        data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    } else {
        data.dwFileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    }
    const std::string_view name = m_snapshot->nameOf(entry);
    std::memcpy(data.cFileName, name.data(), name.size());
    return true;
}

}  // namespace trawlet::platform::posix
