#pragma once
// What the listings and the file opens need to know of the file systems they meet: which are
// kernel pseudo file systems (every entry there is marked system, and never read), and which
// local ones this layer trusts with its shortcuts. The type of each device is asked once a
// second per device on each thread, not once per folder.
#include <sys/stat.h>

#include <cstdint>

namespace trawlet::platform::posix {

// Kernel file systems whose entries are views of kernel state, not files: reading them
// can block (kmsg), never end, or have effects, so every entry there is marked system.
bool isPseudoFileSystem(long type);
// Whether every added, removed or renamed entry of a folder on a file system of `type` moves
// the folder's change time, so that unchanged times vouch for unchanged entries.
bool keepsDirectoryTimes(long type);
// Whether a read of a regular file on a file system of `type` comes back short only at the
// file's end (or, after some pages, at a page that failed: a count of whole pages).
bool readsWhole(long type);

// Whether the open file `fd`, on `device` (its st_dev), lies on a kernel pseudo file system,
// whose entries listings mark system (proc, sysfs, debugfs, ...).
bool onPseudoFileSystem(int fd, std::uint64_t device);

// Which devices of one listing are kernel pseudo file systems; nearly every listing meets
// one device only, its folder's.
class DeviceKinds {
public:
    DeviceKinds(int folderFd, const struct stat& folder);

    long folderType() const { return m_folderType; }
    // Whether the folder itself lies on a pseudo file system: an entry that is no mount
    // point lies where its folder does.
    bool folderPseudo() const { return m_folderKnown && isPseudoFileSystem(m_folderType); }
    // Whether the entry `name` of the folder open as `folderFd`, on `device`, lies on one
    // (followLink: where the link `name` leads).
    bool pseudo(dev_t device, int folderFd, const char* name, bool followLink);

private:
    dev_t m_folderDevice;
    std::int64_t m_now;
    long m_folderType = 0;
    bool m_folderKnown = false;
};

}  // namespace trawlet::platform::posix
