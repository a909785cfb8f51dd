#include "platform/posix/FindListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/ErrorCodes.h"
#include "platform/posix/NamePattern.h"

namespace platform::posix {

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
    default:
        return false;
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

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

// The folder of a listing: its descriptor, and its entries read only when needed
// (a look-up of one exact name never reads the directory).
class Folder {
public:
    explicit Folder(int fd) : m_fd(fd) {}
    ~Folder() {
        if (m_dir) closedir(m_dir);
        else if (m_fd >= 0) close(m_fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int fd() const { return m_fd; }
    DIR* entries() {
        if (!m_dir) m_dir = fdopendir(m_fd);
        return m_dir;
    }

private:
    int m_fd;
    DIR* m_dir = nullptr;
};

}  // namespace

// Which devices of this listing are kernel pseudo file systems. statfs is asked once per
// device met; nearly every listing meets one device, its folder's.
class FindListing::DeviceKinds {
public:
    explicit DeviceKinds(int folderFd) {
        struct stat st;
        struct statfs fs;
        if (fstat(folderFd, &st) == 0 && fstatfs(folderFd, &fs) == 0)
            m_known.push_back({st.st_dev, isPseudoFileSystem(fs.f_type)});
    }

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
};

DWORD FindListing::open(std::string_view path) {
    m_names.clear();
    m_entries.clear();
    m_next = 0;

    const std::size_t cut = path.rfind(kPathSeparator);
    const std::string_view pattern = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (pattern.empty()) return ERROR_FILE_NOT_FOUND;
    std::string folder;
    if (cut == std::string_view::npos) {
        folder = ".";
    } else {
        if (NamePattern::hasWildcard(path.substr(0, cut))) return ERROR_INVALID_NAME;
        folder = cut == 0 ? std::string(1, kPathSeparator) : std::string(path.substr(0, cut));
    }

    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? ERROR_PATH_NOT_FOUND : winErrorFromErrno(error);
    }
    Folder dir(fd);
    const NamePattern names(pattern);
    DeviceKinds devices(fd);
    if (!names.hasWildcards()) {
        const std::string name(pattern);
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            addEntry(fd, name, DT_UNKNOWN, &st, devices);
            return m_entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
        }
        if (errno != ENOENT) return winErrorFromErrno(errno);
    }

    DIR* entries = dir.entries();
    if (!entries) return winErrorFromErrno(errno);
    if (!names.hasWildcards()) {
        // Not there under its exact name: the first entry in listing order that matches
        // it without regard to case.
        std::string best;
        unsigned char bestType = DT_UNKNOWN;
        while (const dirent* entry = readdir(entries)) {
            const std::string_view name(entry->d_name);
            if (names.matches(name) && (best.empty() || NamePattern::listedBefore(name, best))) {
                best = name;
                bestType = entry->d_type;
            }
        }
        if (!best.empty()) addEntry(fd, best, bestType, nullptr, devices);
    } else {
        while (const dirent* entry = readdir(entries)) {
            const std::string_view name(entry->d_name);
            if (name.size() >= MAX_PATH || !names.matches(name)) continue;
            addEntry(fd, name, entry->d_type, nullptr, devices);
        }
        sort();
    }
    return m_entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

bool FindListing::addEntry(int folderFd, std::string_view name, unsigned char direntType,
                           const struct stat* known, DeviceKinds& devices) {
    // d_name and the callers' strings are terminated; `name` views all of it.
    const char* cname = name.data();
    struct stat st;
    if (known) {
        st = *known;
    } else if (fstatat(folderFd, cname, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;  // removed since the folder was read
        // A folder that may be read but not searched: its entries are still listed, by
        // the type the directory itself records.
        Entry entry{};
        entry.attributes = direntType == DT_DIR   ? FILE_ATTRIBUTE_DIRECTORY
                           : direntType == DT_REG ? FILE_ATTRIBUTE_ARCHIVE
                                                  : FILE_ATTRIBUTE_SYSTEM;
        if (name[0] == '.' && !isDotName(name)) entry.attributes |= FILE_ATTRIBUTE_HIDDEN;
        entry.nameOffset = static_cast<std::uint32_t>(m_names.size());
        entry.nameLength = static_cast<std::uint32_t>(name.size());
        m_names.append(name);
        m_entries.push_back(entry);
        return true;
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
    entry.nameOffset = static_cast<std::uint32_t>(m_names.size());
    entry.nameLength = static_cast<std::uint32_t>(name.size());
    m_names.append(name);
    m_entries.push_back(entry);
    return true;
}

void FindListing::sort() {
    const auto rank = [](std::string_view name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
    std::sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
        const std::string_view x = nameOf(a), y = nameOf(b);
        const int rx = rank(x), ry = rank(y);
        if (rx != ry) return rx < ry;
        return NamePattern::listedBefore(x, y);
    });
}

bool FindListing::next(WIN32_FIND_DATAA& data) {
    if (atEnd()) return false;
    const Entry& entry = m_entries[m_next++];
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = entry.attributes;
    data.ftCreationTime = split(entry.changeTime);
    data.ftLastAccessTime = split(entry.accessTime);
    data.ftLastWriteTime = split(entry.writeTime);
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    const std::string_view name = nameOf(entry);
    std::memcpy(data.cFileName, name.data(), name.size());
    return true;
}

}  // namespace platform::posix
