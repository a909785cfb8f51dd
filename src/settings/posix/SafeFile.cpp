// The POSIX side of SafeFile: descriptors, a lock of the open file with a bounded wait,
// links followed only where they and their file are the user's own, rename() over the old
// file. Straight over the system, not through src/platform: that layer stands in for the
// calls the search makes on Windows, and only reads existing files; the settings file's
// writes, locks and renames have no other caller, and are per-system files of their own,
// chosen by CMake as the layer's are.
#include "settings/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "settings/SafeFileShared.h"

namespace trawlet::settings::safefile {

using namespace detail;

namespace {

// How a lock that a read-only descriptor cannot take is set and asked about: locks of the
// open file, where the system has them, so that two threads of one process exclude each
// other as two processes do.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

// A link chain longer than this is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

// errno after a failed call, never 0 (which would read as success).
int lastError() { return errno != 0 ? errno : EIO; }

// Owns one descriptor; closing is checked only where it matters (the temporary file).
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

class FdInput final : public io::RewindableSource {
public:
    explicit FdInput(int fd) : m_fd(fd) {}
    std::size_t read(char* into, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(m_fd, into, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throwErrno();
        }
    }
    void rewind() override {
        if (::lseek(m_fd, 0, SEEK_SET) != 0) throwErrno();
    }

private:
    int m_fd;
};

class FdOutput final : public BufferedOutput {
public:
    explicit FdOutput(int fd) : m_fd(fd) {}

private:
    void writeThrough(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throwErrno();
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    int m_fd;
};

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int makeFolders(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return 0;
    // A configuration folder holds the user's own settings: private, as is usual for it.
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(folder)) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return std::filesystem::is_directory(folder, error) ? 0 : ENOTDIR;
}

// The file a load or a save really works on. A link is followed only as the kernel's rule
// for links in shared folders would have it, and more strictly: the link (every link of a
// chain) belongs to us, and so does the regular file at its end. Someone who controls the
// folder cannot then point our save at a file of theirs or of the system's (root running a
// copy from another user's folder would otherwise rewrite whatever the link names).
struct Target {
    int refused = 0;       // errno value: a link not to be followed, or nothing to look at
    std::string path;      // the path itself, or the file its links lead to
    bool viaLink = false;  // reached through a link: must stay a regular file of ours
    bool exists = false;
    bool regular = false;
    int lookError = 0;  // why a path of its own is not there (ENOENT, ENOTDIR, ...)
};

Target resolve(const std::string& path) {
    Target target;
    target.path = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0) {
            // A path of its own that is not there yet is a new file; a dangling link is not.
            if (target.viaLink) {
                target.refused = errno;
            } else {
                target.lookError = errno;
            }
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            target.exists = true;
            target.regular = S_ISREG(st.st_mode);
            if (target.viaLink && (!target.regular || st.st_uid != ::geteuid())) {
                target.refused = EPERM;
            }
            return target;
        }
        if (st.st_uid != ::geteuid()) {
            target.refused = EPERM;
            return target;
        }
        if (links == kMaxLinks) {
            target.refused = ELOOP;
            return target;
        }
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(target.path, error);
        if (error) {
            target.refused = error.value();
            return target;
        }
        target.path = (std::filesystem::path(folderOf(target.path)) / next).string();
        target.viaLink = true;
    }
}

// Opens the target without following a link: resolve() has followed those it may, and one
// put there since must not be followed now. The descriptor is checked again (by fstat), as
// the path may have changed since resolve() looked. error tells why it failed.
Fd openTarget(const Target& target, int mode, struct stat& st, int& error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused afterwards.
    Fd fd(::open(target.path.c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    error = 0;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        error = lastError();
    } else if (!S_ISREG(st.st_mode)) {
        error = EISDIR;
    } else if (target.viaLink && st.st_uid != ::geteuid()) {
        error = EPERM;
    }
    return error == 0 ? std::move(fd) : Fd();
}

// Takes an exclusive lock on the lock file, waiting at most kLockWait for another holder.
// The lock is a write lock, which only a descriptor open for writing can take: someone who
// may only read the file can hold a read lock at most, and no copy of ours ever takes one, so
// such a lock is passed over. A lock file we cannot open for writing, or a file system without
// locks, gives no lock: the replacement is still atomic, only two copies saving at the same
// instant could then lose one save. 0, or EWOULDBLOCK when the lock stayed taken.
int takeLock(const std::string& lockPath, Fd& lock) {
    // O_NOFOLLOW: a link planted in its place never makes us create or open another file.
    Fd fd(::open(lockPath.c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd.get(), kSetLock, &whole) == 0) {
            lock = std::move(fd);
            return 0;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return 0;
        struct flock holder {};
        holder.l_type = F_WRLCK;
        holder.l_whence = SEEK_SET;
        const bool asked = ::fcntl(fd.get(), kGetLock, &holder) == 0;
        if (asked && holder.l_type == F_RDLCK) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        // Given back meanwhile: try again at once.
        if (asked && holder.l_type == F_UNLCK) continue;
        const std::chrono::steady_clock::duration left = deadline - now;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

// Creates the temporary file beside the target: a name no one else uses (O_EXCL), so that
// neither a second writer nor a file or link put there in advance is ever written through.
Fd createTemporary(const std::string& targetPath, std::string& tempPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        tempPath = temporaryPath(targetPath);
        Fd fd(::open(tempPath.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666));
        if (fd.valid() || errno != EEXIST) return fd;
    }
    return Fd();
}

// Whether the lock file we hold the lock of is still the one at lockPath, which every other
// save opens: only then does our lock keep every other save out.
bool holdsTheLock(const std::string& lockPath, const Fd& lock) {
    struct stat held {};
    struct stat there {};
    return lock.valid() && ::fstat(lock.get(), &held) == 0 && held.st_nlink > 0 &&
           ::lstat(lockPath.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

// Removes what saves of targetPath killed before their rename left: the regular files of the
// temporary files' own name pattern in the target's folder, nothing below it. Called only
// under the lock: a save makes, writes and renames (or removes) its temporary file while it
// holds the lock, so none of these belongs to a save still running. A link or anything else
// of that name stays, and unlinkat() never follows a link put in a file's place meanwhile.
// Failures are passed over: the save itself does not need the room.
void removeLeftovers(const std::string& targetPath) {
    const auto slash = targetPath.rfind('/');
    const std::string targetName =
        slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    const int dirFd = ::open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* const dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (isTemporaryOf(entry->d_name, targetName)) leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& name : leftovers) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

ReadStatus read(const std::string& path,
                const std::function<void(io::RewindableSource& file)>& consume) {
    const Target target = resolve(path);
    if (target.refused) return ReadStatus::Missing;
    if (!target.exists) {
        return (target.lookError == ENOENT || target.lookError == ENOTDIR) ? ReadStatus::Missing
                                                                           : ReadStatus::Unreadable;
    }
    if (!target.regular) return ReadStatus::Unreadable;
    struct stat st {};
    int error = 0;
    Fd fd = openTarget(target, O_RDONLY, st, error);
    if (!fd.valid()) {
        // Gone meanwhile, or replaced by a link or by a file not to be read through one.
        return (error == ENOENT || error == ELOOP || error == EPERM) ? ReadStatus::Missing
                                                                     : ReadStatus::Unreadable;
    }
    FdInput input(fd.get());
    consume(input);
    return ReadStatus::Ok;
}

bool folderWritable(const std::string& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string userConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored: they would depend on the current directory.
    if (xdg && xdg[0] == '/') return xdg;
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
        home = env;
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? "" : home) + "/.config";
}

int replace(const std::string& path,
            const std::function<void(io::RewindableSource& current, io::ByteSink& out)>& update) {
    // Everything below works on the target, and nothing is created before it is known to be
    // one we may write: a refused link leaves no lock file beside what it points to.
    const Target target = resolve(path);
    if (target.refused) return target.refused;
    if (target.exists && !target.regular) return EISDIR;
    const std::string folder = folderOf(target.path);
    if (const int error = makeFolders(folder)) return error;
    // A rename needs only the folder's permission; check it and the file's own explicitly,
    // or a read-only recent.ini would be replaced behind the user's back.
    if (!folderWritable(folder)) return EACCES;

    // The lock lives in a file of its own: the rename below replaces the target's inode, so a
    // lock on the target itself would be lost to whoever opens the file after the rename.
    Fd lock;
    if (const int error = takeLock(target.path + ".lock", lock)) return error;

    // Opened for writing too, which is the file's own permission check, on the very file read.
    struct stat old {};
    int error = 0;
    Fd in = openTarget(target, O_RDWR, old, error);
    const bool exists = in.valid();
    if (!exists && (error != ENOENT || target.viaLink)) return error;
    // Read-only as the user means it: no write bit for anyone. Root passes the open above
    // whatever the bits say, so they are asked themselves.
    if (exists && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;

    // Without the lock (none to be had) another save may be writing its temporary file now.
    if (holdsTheLock(target.path + ".lock", lock)) removeLeftovers(target.path);

    std::string tempPath;
    Fd out = createTemporary(target.path, tempPath);
    if (!out.valid()) return lastError();
    auto fail = [&](int error) {
        ::unlink(tempPath.c_str());
        return error;
    };
    if (exists) {
        if (::fchmod(out.get(), old.st_mode & 07777) != 0) return fail(errno);
        // Only root can give the file back to its owner; for anyone else it is theirs already
        // or the folder's permissions decide, as for any other file they write.
        if (::geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
            if (::fchown(out.get(), old.st_uid, old.st_gid) != 0) return fail(errno);
        }
    }
    const int written = runUpdate([&] {
        FdInput current(in.get());
        EmptyInput none;
        FdOutput output(out.get());
        update(exists ? static_cast<io::RewindableSource&>(current) : none, output);
        output.flush();
    });
    if (written != 0) return fail(written);
    if (::fsync(out.get()) != 0) return fail(errno);
    if (::close(out.release()) != 0) return fail(errno);
    if (::rename(tempPath.c_str(), target.path.c_str()) != 0) return fail(errno);
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return 0;
}

bool inSystemProgramFolder(const std::string& folder) {
    std::string_view path = folder;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    for (const char* system :
         {"/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        if (path == system) return true;
    }
    return false;
}

// File names and texts are bytes here, whatever their encoding.
std::string valueText(std::string value) { return value; }

}  // namespace trawlet::settings::safefile
