#include "platform/posix/FileSystems.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace trawlet::platform::posix {

namespace {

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

// The coarse monotonic clock, ns: device types are kept for a second.
std::int64_t coarseNowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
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

}  // namespace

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

bool keepsDirectoryTimes(long type) {
    const TrustedFileSystem* fs = trusted(type);
    return fs && fs->times;
}

bool readsWhole(long type) {
    const TrustedFileSystem* fs = trusted(type);
    return fs && fs->wholeReads;
}
bool onPseudoFileSystem(int fd, std::uint64_t device) {
    const std::int64_t now = coarseNowNs();
    const auto dev = static_cast<dev_t>(device);
    if (const auto known = KnownDevices::type(dev, now)) return isPseudoFileSystem(*known);
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    KnownDevices::learn(dev, fs.f_type, now);
    return isPseudoFileSystem(fs.f_type);
}

DeviceKinds::DeviceKinds(int folderFd, const struct stat& folder)
    : m_folderDevice(folder.st_dev), m_now(coarseNowNs()) {
    if (const auto known = KnownDevices::type(folder.st_dev, m_now)) {
        m_folderType = *known;
        m_folderKnown = true;
    } else if (struct statfs fs; fstatfs(folderFd, &fs) == 0) {
        m_folderType = fs.f_type;
        m_folderKnown = true;
        KnownDevices::learn(folder.st_dev, fs.f_type, m_now);
    }
}

bool DeviceKinds::pseudo(dev_t device, int folderFd, const char* name, bool followLink) {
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

}  // namespace trawlet::platform::posix
