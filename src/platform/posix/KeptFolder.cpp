#include "platform/posix/KeptFolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/Folders.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/OwnDescriptors.h"
#include "platform/win32.h"

namespace trawlet::platform::posix {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The folders of the listings open on this thread, oldest first. Only weak references: a
// listing closed on another thread just drops out, and a thread that ends leaves its
// listings' descriptors to them.
thread_local std::vector<std::weak_ptr<KeptFolder>> t_folders;
thread_local std::uint64_t t_uses = 0;

// The descriptor of `given`, a folder another thread held, when it is `folder`, usable here
// (a copy in this thread's own table where it has one): -1 with errno set where none can be
// had; kNotGiven for any other folder.
constexpr int kNotGiven = -4;
int givenDescriptor(const HeldFolder* given, std::string_view folder) {
    if (!given || given->folder != folder) return kNotGiven;
    return descriptorHere(given->fd, given->table, folderKey(given->serial));
}

}  // namespace

KeptFolder::~KeptFolder() = default;

std::shared_ptr<KeptFolder> KeptFolder::find(std::string_view folder) {
    std::shared_ptr<KeptFolder> found;
    for (auto it = t_folders.rbegin(); it != t_folders.rend(); ++it) {
        std::shared_ptr<KeptFolder> kept = it->lock();
        if (!kept || kept->m_folder != folder) continue;
        if (kept->m_held) return kept;
        if (!found) found = std::move(kept);
    }
    return found;
}

void KeptFolder::makeRoom(const KeptFolder* spare) {
    std::size_t open = 0;
    std::shared_ptr<KeptFolder> oldest;
    for (const auto& weak : t_folders) {
        std::shared_ptr<KeptFolder> kept = weak.lock();
        if (!kept || !kept->m_held) continue;
        ++open;
        if (kept.get() != spare && (!oldest || kept->m_lastUse < oldest->m_lastUse))
            oldest = std::move(kept);
    }
    // Each call adds at most one descriptor, so closing one restores the bound.
    // Closed unless another thread still holds it (holdListedFolder).
    if (open > kMaxDescriptors && oldest) oldest->m_held.reset();
}

int KeptFolder::descriptor() {
    if (!m_held) {
        const int fd = openForListing(m_folder, m_parent.get());
        if (fd < 0) return -1;
        m_held = std::make_shared<const HeldFolder>(m_folder, fd);
        makeRoom(this);
    }
    m_lastUse = ++t_uses;
    return m_held->fd;
}

int KeptFolder::keptParentOf(const std::string& folder, const HeldFolder* parent,
                             std::string_view& name) {
    const std::string_view parentName = folderOf(folder, name);
    if (name.empty() || parentName == folder) return kNoKeptParent;
    // A folder given for its sub-folders' listings comes first: this thread's own listing of
    // it may have let its descriptor go, and would open it again by its path.
    if (const int given = givenDescriptor(parent, parentName); given != kNotGiven) return given;
    std::shared_ptr<KeptFolder> kept = find(parentName);
    return kept ? kept->descriptor() : kNoKeptParent;
}

int KeptFolder::openForListing(const std::string& folder, const HeldFolder* parent) {
    for (;;) {
        std::string_view name;
        const int parentFd = keptParentOf(folder, parent, name);
        int fd;
        if (parentFd == kNoKeptParent)
            fd = ::open(folder.c_str(), kFolderFlags);
        else if (parentFd < 0)
            fd = -1;
        else  // `name` ends `folder`, so it is terminated.
            fd = ::openat(parentFd, name.data(), kFolderFlags | O_NOFOLLOW);
        // A full table: the folders this thread keeps open only to spare opening them again
        // make room, those used least lately first (never the parent just used).
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || !letGoOfOne()) return fd;
    }
}

bool KeptFolder::letGoOfOne() {
    std::shared_ptr<KeptFolder> oldest, newest;
    for (const auto& weak : t_folders) {
        std::shared_ptr<KeptFolder> kept = weak.lock();
        if (!kept || !kept->m_held || kept->m_held.use_count() > 1) continue;
        if (!newest || kept->m_lastUse > newest->m_lastUse) newest = kept;
        if (!oldest || kept->m_lastUse < oldest->m_lastUse) oldest = std::move(kept);
    }
    if (!oldest || oldest == newest) return false;
    oldest->m_held.reset();
    return true;
}

int KeptFolder::statForListing(const std::string& folder, const HeldFolder* parent,
                               struct stat& st) {
    std::string_view name;
    const int parentFd = keptParentOf(folder, parent, name);
    if (parentFd == kNoKeptParent) return ::stat(folder.c_str(), &st);
    if (parentFd < 0) return -1;
    if (::fstatat(parentFd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

std::shared_ptr<KeptFolder> KeptFolder::keep(std::string folder, int fd,
                                             std::shared_ptr<const HeldFolder> parent) {
    std::shared_ptr<KeptFolder> kept(new KeptFolder(std::move(folder), fd, std::move(parent)));
    kept->m_lastUse = ++t_uses;
    std::erase_if(t_folders, [](const std::weak_ptr<KeptFolder>& weak) { return weak.expired(); });
    t_folders.push_back(kept);
    if (kept->m_held) makeRoom(kept.get());
    return kept;
}

int KeptFolder::fdOf(std::string_view folder, const HeldFolder* given) {
    if (std::shared_ptr<KeptFolder> kept = find(folder)) {
        const int fd = kept->descriptor();
        if (fd >= 0) return fd;
    }
    const int fd = givenDescriptor(given, folder);
    if (fd == kNotGiven) return -1;
    return fd >= 0 ? fd : kUnusable;
}

std::shared_ptr<const HeldFolder> KeptFolder::hold() {
    return descriptor() >= 0 ? m_held : nullptr;
}

std::string_view KeptFolder::folderOf(std::string_view path, std::string_view& name) {
    const std::size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string_view::npos) {
        name = path;
        return ".";
    }
    name = path.substr(cut + 1);
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

}  // namespace trawlet::platform::posix

namespace trawlet::platform {

namespace {
std::atomic<std::uint64_t> g_heldFolders{0};
std::atomic<std::size_t> g_heldNow{0};
}  // namespace

HeldFolder::HeldFolder(std::string folder, int fd)
    : folder(std::move(folder)), fd(fd), table(posix::descriptorTable()), serial(++g_heldFolders) {
    g_heldNow.fetch_add(1, std::memory_order_relaxed);
}

// The last holder may be a thread of another table.
HeldFolder::~HeldFolder() {
    posix::closeDescriptor(fd, table);
    g_heldNow.fetch_sub(1, std::memory_order_relaxed);
}

// Those let go of on a thread of another table stay open until a thread of the process's
// table closes them: still held, as far as the table's room goes.
std::size_t heldFolders() {
    return g_heldNow.load(std::memory_order_relaxed) + posix::leftDescriptors();
}

bool holdFolder(std::string_view folder, const HeldFolder* parent,
                std::shared_ptr<const HeldFolder>& held) {
    held.reset();
    std::string name(folder);
    const int fd = posix::KeptFolder::openForListing(name, parent);
    if (fd < 0) {
        posix::setLastErrorFromErrno(errno);
        return false;
    }
    held = std::make_shared<const HeldFolder>(std::move(name), fd);
    return true;
}

std::size_t descriptorBudget() {
    struct rlimit limit;
    // Where the system does not tell, the soft limit of most systems.
    rlim_t soft = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) soft = limit.rlim_cur;
    if (soft == RLIM_INFINITY || soft > (rlim_t{1} << 20)) soft = rlim_t{1} << 20;
    return std::max<std::size_t>(1, static_cast<std::size_t>(soft) / 4);
}

void closeFilesNow() { posix::HandleTable::closePending(); }

}  // namespace trawlet::platform
