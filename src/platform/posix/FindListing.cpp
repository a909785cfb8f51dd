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
#include "platform/posix/ListingHooks.h"
#include "platform/posix/ListingSnapshot.h"

namespace trawlet::platform::posix {

namespace {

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

bool givenUp(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

}  // namespace

FindListing::FindListing() = default;
FindListing::~FindListing() = default;

std::shared_ptr<const HeldFolder> FindListing::held() const {
    return m_folder ? m_folder->hold() : nullptr;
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
        // a listing that reuses its own thread's read takes them without it. Its descriptor is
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
    const ListingProgressHook progress = listingProgress();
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
    snapshot->readOn = listerId();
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
