#include "settings/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fstream>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>
#endif

namespace trawlet::settings::safefile {

#ifndef _WIN32

namespace {

// Owns one descriptor; closing is checked only where it matters (the temporary file).
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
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

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Reads a regular file whole, or its first maxBytes bytes with status TooBig.
ReadResult readFd(int fd, std::size_t maxBytes) {
    ReadResult result;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    // The size is a hint only: the file may grow or shrink while it is read.
    std::string bytes;
    const auto hint = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
    bytes.resize(std::min(hint, maxBytes) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) break;
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = ReadResult::Status::Unreadable;
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) {
        result.status = ReadResult::Status::TooBig;
        got = maxBytes;
    } else {
        result.status = ReadResult::Status::Ok;
    }
    bytes.resize(got);
    result.bytes = std::move(bytes);
    return result;
}

int openForReading(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; readFd refuses it afterwards.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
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

// Follows a symbolic link, so that a recent.ini kept elsewhere is updated where it lives.
int resolveTarget(const std::string& path, std::string& target) {
    struct stat st {};
    target = path;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return errno;
    target = resolved;
    std::free(resolved);
    return 0;
}

std::string uniqueSuffix() {
    std::random_device device;
    return std::to_string(::getpid()) + "-" + std::to_string(device());
}

}  // namespace

ReadResult read(const std::string& path, std::size_t maxBytes) {
    Fd fd(openForReading(path));
    if (!fd.valid()) {
        ReadResult result;
        result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Status::Missing
                                                              : ReadResult::Status::Unreadable;
        return result;
    }
    return readFd(fd.get(), maxBytes);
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
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found && found->pw_dir && found->pw_dir[0] == '/') {
            home = found->pw_dir;
        }
    }
    if (home.empty()) return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return (home == "/" ? "" : home) + "/.config";
}

int replace(const std::string& path, std::size_t maxBytes,
            const std::function<std::string(const std::string& current)>& update) {
    std::string target;
    if (const int error = resolveTarget(path, target)) return error;
    const std::string folder = folderOf(target);
    if (const int error = makeFolders(folder)) return error;
    // A rename needs only the folder's permission; check it and the file's own explicitly,
    // or a read-only recent.ini would be replaced behind the user's back.
    if (!folderWritable(folder)) return EACCES;

    // The lock lives in a file of its own: the rename below replaces recent.ini's inode, so a
    // lock on recent.ini itself would be lost to whoever opens the file after the rename.
    const std::string lockPath = target + ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                        0666);
    // Another user's lock file still serves: flock needs no write permission.
    if (lockFd < 0 && errno == EACCES) {
        lockFd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    }
    Fd lock(lockFd);
    bool locked = false;
    if (lock.valid()) {
        int rc;
        while ((rc = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        locked = rc == 0;
    }
    // Without the lock (a file system that has none) the write is still atomic; only two
    // copies saving in the same instant could then lose one of the two saves.

    std::string current;
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode)) return EISDIR;
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
        Fd in(openForReading(target));
        if (!in.valid()) return errno;
        ReadResult read = readFd(in.get(), maxBytes);
        if (read.status == ReadResult::Status::TooBig) return EFBIG;
        if (read.status != ReadResult::Status::Ok) return EIO;
        current = std::move(read.bytes);
    } else if (errno != ENOENT) {
        return errno;
    }

    const std::string content = update(current);

    // Under the lock one fixed name is safe and a killed writer leaves at most that one file,
    // reused by the next save; without the lock every writer needs a name of its own.
    const std::string tempPath = target + (locked ? ".tmp" : ".tmp-" + uniqueSuffix());
    ::unlink(tempPath.c_str());
    Fd out(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!out.valid()) return errno;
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
    if (!writeAll(out.get(), content)) return fail(errno);
    if (::fsync(out.get()) != 0) return fail(errno);
    if (::close(out.release()) != 0) return fail(errno);
    if (::rename(tempPath.c_str(), target.c_str()) != 0) return fail(errno);
    // The rename itself reaches the disk with the folder.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return 0;
}

#else  // _WIN32

// Windows: the same steps through the system's own calls. A read-only attribute refuses the
// write as a read-only file does on POSIX; LockFileEx on the lock file serialises writers.

namespace {

std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

}  // namespace

ReadResult read(const std::string& path, std::size_t maxBytes) {
    ReadResult result;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return result;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    std::string bytes(maxBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        result.status = ReadResult::Status::Unreadable;
        return result;
    }
    const auto got = static_cast<std::size_t>(in.gcount());
    result.status = got > maxBytes ? ReadResult::Status::TooBig : ReadResult::Status::Ok;
    bytes.resize((std::min)(got, maxBytes));
    result.bytes = std::move(bytes);
    return result;
}

bool folderWritable(const std::string& folder) {
    const std::string probe = folderOf(folder + "\\") + "recent.ini.probe";
    const HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

std::string userConfigFolder() {
    const char* appData = std::getenv("APPDATA");
    return appData && appData[0] ? std::string(appData) : std::string();
}

int replace(const std::string& path, std::size_t maxBytes,
            const std::function<std::string(const std::string& current)>& update) {
    std::error_code ignored;
    std::filesystem::create_directories(folderOf(path), ignored);
    const HANDLE lock = CreateFileA((path + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return EACCES;
    OVERLAPPED whole{};
    const bool locked = LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    const auto finish = [&](int error) {
        if (locked) UnlockFileEx(lock, 0, MAXDWORD, MAXDWORD, &whole);
        CloseHandle(lock);
        return error;
    };
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        return finish(EACCES);
    }
    std::string current;
    if (exists) {
        ReadResult old = read(path, maxBytes);
        if (old.status == ReadResult::Status::TooBig) return finish(EFBIG);
        if (old.status != ReadResult::Status::Ok) return finish(EIO);
        current = std::move(old.bytes);
    }
    const std::string content = update(current);
    const std::string tempPath = path + ".tmp";
    const HANDLE out = CreateFileA(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return finish(EACCES);
    DWORD written = 0;
    const bool ok = WriteFile(out, content.data(), static_cast<DWORD>(content.size()), &written,
                              nullptr) &&
                    written == static_cast<DWORD>(content.size()) && FlushFileBuffers(out);
    CloseHandle(out);
    if (!ok || !MoveFileExA(tempPath.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileA(tempPath.c_str());
        return finish(EIO);
    }
    return finish(0);
}

#endif

}  // namespace trawlet::settings::safefile
