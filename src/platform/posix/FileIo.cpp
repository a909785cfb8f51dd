// CreateFileA, ReadFile, CloseHandle and what an open file is: read-only access to one file
// by its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/CallRules.h"
#include "platform/Folders.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/KeptFolder.h"
#include "platform/posix/OwnDescriptors.h"
#include "platform/win32.h"

using trawlet::platform::posix::FileRecord;
using trawlet::platform::posix::HandleTable;
using trawlet::platform::posix::KeptFolder;
using trawlet::platform::posix::onPseudoFileSystem;
using trawlet::platform::posix::setLastErrorFromErrno;

namespace {
// read() moves at most this much at once on Linux.
constexpr std::size_t kMaxReadChunk = 0x7FFFF000u;

// Reading a file to search it is not what its access time is for, and sparing the kernel
// that bookkeeping on every read is a few per cent of a walk over many small files. Only
// the file's owner (or root) may ask for it: after the first refusal, which is then tried
// again without it, this process no longer asks.
std::atomic<bool> g_askNoAccessTime{true};

// A read of a presumed file (see CreateFileA) that tells nothing of its kind comes back
// short and not in whole pages: the end of a regular file on a file system that reads
// whole. Every page size is a multiple of this.
constexpr std::size_t kPageGrain = 4096;

// The descriptor of `file`, the file behind `handle`, to use on this thread: a copy where
// another table has it (OwnDescriptors.h). -1 with the last error set where there is none.
int descriptorOf(HANDLE handle, const FileRecord& file) {
    const int fd = trawlet::platform::posix::descriptorHere(
        file.fd, file.table, trawlet::platform::posix::handleKey(handle));
    if (fd < 0) setLastErrorFromErrno(errno);
    return fd;
}

// Whether the file open as `fd`, which `st` looked at, is one to read. The name may lead
// elsewhere than when it was listed (the entry replaced, or a link to it changed), so the
// open file decides: a regular file, but none of a kernel pseudo file system, which its
// listing would have marked system (a link to /proc/kmsg, which is read destructively).
bool isReadableFile(int fd, const struct stat& st) {
    return S_ISREG(st.st_mode) && !onPseudoFileSystem(fd, static_cast<std::uint64_t>(st.st_dev));
}

// What a look `st` at a presumed file open as `fd` found, into `file` and the table.
void recordLook(HANDLE handle, FileRecord& file, int fd, const struct stat& st) {
    file.presumed = false;
    file.regular = isReadableFile(fd, st);
    file.size = file.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    HandleTable::instance().recordLook(handle, file);
}

// Looks at a presumed file at last. False with the last error set when it is a folder
// (refused as its open would have been) or cannot be looked at.
bool lookAtPresumed(HANDLE handle, FileRecord& file) {
    struct stat st;
    const int fd = descriptorOf(handle, file);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return false;
    }
    recordLook(handle, file, fd, st);
    if (S_ISDIR(st.st_mode)) {
        trawlet::platform::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

int openOnce(int folderFd, std::string_view name, LPCSTR path, int flags) {
    int fd;
    do {
        fd = folderFd >= 0 && !name.empty() ? ::openat(folderFd, name.data(), flags)
                                            : ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens without touching the access time where this process may ask for that.
int openFile(int folderFd, std::string_view name, LPCSTR path, int flags) {
    const bool noAccessTime = g_askNoAccessTime.load(std::memory_order_relaxed);
    int fd = openOnce(folderFd, name, path, noAccessTime ? flags | O_NOATIME : flags);
    if (fd < 0 && errno == EPERM && noAccessTime) {
        fd = openOnce(folderFd, name, path, flags);
        if (fd >= 0) g_askNoAccessTime.store(false, std::memory_order_relaxed);
    }
    return fd;
}

// After an open that failed with `error`: what the name leads to may be no file at all, but
// something that refuses to be opened for reading (a socket, ENXIO; a device without its
// driver), put there since it was listed. That is passed over as FIFOs and devices are once
// open: a handle that reads as empty, on a descriptor that can only be looked at. A regular
// file or a folder keeps the open's own failure, as does a name that leads nowhere now and
// a descriptor that cannot be had.
HANDLE openedForALook(int folderFd, std::string_view name, LPCSTR path, int error) {
    const bool mayBeNoFile = error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG &&
                             error != ELOOP && error != EMFILE && error != ENFILE;
    const int fd = mayBeNoFile ? openOnce(folderFd, name, path, O_PATH | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        FileRecord file;
        file.fd = fd;
        file.table = trawlet::platform::posix::descriptorTable();
        file.byOffset = true;  // not regular: reads as empty (see ReadFile)
        if (HANDLE handle = HandleTable::instance().addFile(file)) return handle;
    }
    if (fd >= 0) ::close(fd);
    setLastErrorFromErrno(error);
    return INVALID_HANDLE_VALUE;
}

// CreateFileA's open for reading of an existing file, relative to `given` where that is
// its folder (see openFileIn).
HANDLE openExisting(const trawlet::platform::HeldFolder* given, LPCSTR lpFileName,
                    bool regularByListing) {
    // O_NONBLOCK for the open itself: opening a FIFO without a writer would otherwise wait
    // forever. It changes nothing for a regular file, so only other kinds get it cleared
    // again below (two system calls per file saved on a big tree).
    // A file of a listing open on this thread opens relative to that listing's folder, as
    // does one of the folder given.
    std::string_view name;
    const std::string_view folder = KeptFolder::folderOf(lpFileName, name);
    const int folderFd = KeptFolder::fdOf(folder, given);
    if (folderFd == KeptFolder::kUnusable) {
        setLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    bool listedRegular = regularByListing && folderFd >= 0;
    // Taken for a regular file without a look, the entry itself is opened, never what a link
    // put in its place since then leads to (a pseudo file, a device): such a link is opened
    // again and looked at. What opens so lies on its folder's file system, which its listing
    // found to be no pseudo one; a file mounted over it is the one exception, as there.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (listedRegular ? O_NOFOLLOW : 0);
    int fd = openFile(folderFd, name, lpFileName, flags);
    if (fd < 0 && errno == ELOOP && listedRegular) {
        listedRegular = false;
        flags &= ~O_NOFOLLOW;
        fd = openFile(folderFd, name, lpFileName, flags);
    }
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        HandleTable::closePending();
        fd = openFile(folderFd, name, lpFileName, flags);
    }
    // Then the folders kept open only to spare opening them again (never this file's own,
    // used just now).
    while (fd < 0 && (errno == EMFILE || errno == ENFILE) && KeptFolder::letGoOfOne())
        fd = openFile(folderFd, name, lpFileName, flags);
    if (fd < 0) return openedForALook(folderFd, name, lpFileName, errno);
    FileRecord file;
    file.fd = fd;
    file.table = trawlet::platform::posix::descriptorTable();
    // A file that its listing found regular, on a local file system: taken for one without a
    // look of its own, which is one system call in four of each file a walk reads. Its first
    // read tells what it is (see ReadFile).
    if (listedRegular) {
        file.regular = file.presumed = file.byOffset = true;
        HANDLE handle = HandleTable::instance().addFile(file);
        if (!handle) {
            close(fd);
            trawlet::platform::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        }
        return handle ? handle : INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        setLastErrorFromErrno(error);
        return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
        close(fd);
        trawlet::platform::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(st.st_mode)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    file.regular = isReadableFile(fd, st);
    if (file.regular) file.size = static_cast<std::uint64_t>(st.st_size);
    HANDLE handle = HandleTable::instance().addFile(file);
    if (!handle) {
        close(fd);
        trawlet::platform::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}
}  // namespace

HANDLE trawlet::platform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                                      DWORD /*dwShareMode*/,
                                      LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                                      DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                                      HANDLE /*hTemplateFile*/) {
    // Linux has no share modes, so those flags change nothing.
    if (!mayOpen(lpFileName, dwDesiredAccess, dwCreationDisposition)) return INVALID_HANDLE_VALUE;
    return openExisting(nullptr, lpFileName, false);
}

HANDLE trawlet::platform::openFileIn(const HeldFolder* folder, LPCSTR lpFileName,
                                     bool regularByListing) {
    if (!mayOpen(lpFileName, GENERIC_READ, OPEN_EXISTING)) return INVALID_HANDLE_VALUE;
    return openExisting(folder, lpFileName, regularByListing);
}

BOOL trawlet::platform::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                 LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    FileRecord file;
    if (!HandleTable::instance().file(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A positioned read asks for a regular file: a presumed one is looked at first.
    if (lpOverlapped && file.presumed && !lookAtPresumed(hFile, file)) return FALSE;
    // What was taken for a regular file and is none reads as empty, as the walk passes over
    // what is no file.
    if (file.byOffset && !file.regular && !lpOverlapped) return TRUE;
    if ((lpOverlapped && (lpOverlapped->hEvent || !file.regular)) ||
        (!lpBuffer && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int fd = descriptorOf(hFile, file);
    if (fd < 0) return FALSE;
    // A positioned read (pread) neither uses nor moves the handle's own position.
    const bool positioned = lpOverlapped != nullptr;
    const std::uint64_t start =
        positioned ? (std::uint64_t{lpOverlapped->OffsetHigh} << 32 | lpOverlapped->Offset)
                   : file.offset;
    auto* out = static_cast<char*>(lpBuffer);
    std::size_t done = 0;
    int failure = 0;
    // One read() is what a local file needs: it fills the request unless the file ends
    // first, so a short read is the end of the file at that moment and the caller need
    // not ask again. Some network and user-space file systems hand out less at a time,
    // so a read that stops short of the size the file had when it was opened goes on, as
    // does one of a file that gives no size (kernel files report 0). A pipe or a device
    // gives what it has.
    // A presumed file reads by offset, which a FIFO refuses (ESPIPE) and a folder too
    // (EISDIR) before anything is taken from them. Every read that does not show the end
    // of a regular file makes it look at the file: an error, a full block (a large file,
    // or a device where the file was), whole pages (perhaps a page that failed after them).
    const auto notAFile = [&] {
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
        return TRUE;
    };
    while (done < nNumberOfBytesToRead) {
        std::size_t want = nNumberOfBytesToRead - done;
        if (want > kMaxReadChunk) want = kMaxReadChunk;
        const ssize_t got = positioned || file.byOffset
                                ? ::pread(fd, out + done, want, static_cast<off_t>(start + done))
                                : ::read(fd, out + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            if (file.presumed) {
                if (!lookAtPresumed(hFile, file)) return FALSE;
                if (!file.regular) return notAFile();
            }
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (file.presumed) {
            if (static_cast<std::size_t>(got) < want && got % kPageGrain != 0) break;
            if (!lookAtPresumed(hFile, file)) return FALSE;
            if (!file.regular) return notAFile();
        }
        if (!file.regular) break;
        if (file.size != 0 && start + done >= file.size) break;
    }
    if (file.regular && done > 0 && !positioned) HandleTable::instance().advance(hFile, done);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
    // A failure after some bytes still fails, with those bytes counted: reported as a
    // success, the short count would read as the end of the file and the failure be lost.
    if (failure != 0) {
        setLastErrorFromErrno(failure);
        return FALSE;
    }
    return TRUE;
}

BOOL trawlet::platform::CloseHandle(HANDLE hObject) {
    FileRecord file;
    if (!HandleTable::instance().removeFile(hObject, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Another table's file: closed there, this thread's copy of it now. Like a close left
    // for later below, it cannot fail for a file that was only read.
    if (file.table != trawlet::platform::posix::descriptorTable()) {
        trawlet::platform::posix::dropCopy(trawlet::platform::posix::handleKey(hObject));
        trawlet::platform::posix::closeDescriptor(file.fd, file.table);
        return TRUE;
    }
    // A file read by offset is a regular file on a local file system (see CreateFileA).
    if (file.byOffset && file.regular) {
        HandleTable::closeSoon(file.fd);
        return TRUE;
    }
    // On Linux the descriptor is gone even when close() reports EINTR: never retry it.
    if (::close(file.fd) != 0 && errno != EINTR) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

DWORD trawlet::platform::GetFileType(HANDLE hFile) {
    FileRecord file;
    if (!HandleTable::instance().file(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    SetLastError(ERROR_SUCCESS);
    // The open already knows a regular file, the one kind asked about on every search.
    if (file.regular) return FILE_TYPE_DISK;
    struct stat st;
    const int fd = descriptorOf(hFile, file);
    if (fd < 0) return FILE_TYPE_UNKNOWN;
    if (::fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return FILE_TYPE_UNKNOWN;
    }
    // A pseudo file is no disk file (see isReadableFile): a kind this layer does not name.
    if (S_ISREG(st.st_mode)) return isReadableFile(fd, st) ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN;
    if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;  // a block device, or a kind this layer does not name
}

namespace {

FILETIME fileTime(const struct timespec& t) {
    // 100-nanosecond ticks since 1601-01-01, the Windows epoch, 11644473600 s before 1970's.
    constexpr std::int64_t kEpochGap = 11644473600;
    const std::int64_t ticks = (t.tv_sec + kEpochGap) * 10000000 + t.tv_nsec / 100;
    const auto bits = static_cast<std::uint64_t>(ticks < 0 ? 0 : ticks);
    return {static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

}  // namespace

BOOL trawlet::platform::GetFileInformationByHandle(HANDLE hFile,
                                                   LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    FileRecord file;
    if (!HandleTable::instance().file(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpFileInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    const int fd = descriptorOf(hFile, file);
    if (fd < 0) return FALSE;
    if (::fstat(fd, &st) != 0) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    if (file.presumed) recordLook(hFile, file, fd, st);
    BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
    info = {};
    // The bits a listing gives the same file, as far as the file alone tells them: whether
    // its name begins with a dot is not the handle's to know.
    if (S_ISDIR(st.st_mode))
        info.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else if (S_ISREG(st.st_mode))
        info.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    else
        info.dwFileAttributes = FILE_ATTRIBUTE_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) info.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    info.ftCreationTime = fileTime(st.st_ctim);  // Linux keeps no creation time here
    info.ftLastAccessTime = fileTime(st.st_atim);
    info.ftLastWriteTime = fileTime(st.st_mtim);
    // A device number has 64 bits, the serial number 32: the halves are folded, which keeps
    // every number below 2^32 as it is.
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    info.nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    info.nFileIndexLow = static_cast<DWORD>(inode);
    return TRUE;
}

HANDLE trawlet::platform::GetStdHandle(DWORD nStdHandle) {
    int fd;
    switch (nStdHandle) {
    case STD_INPUT_HANDLE: fd = STDIN_FILENO; break;
    case STD_OUTPUT_HANDLE: fd = STDOUT_FILENO; break;
    case STD_ERROR_HANDLE: fd = STDERR_FILENO; break;
    default: SetLastError(ERROR_INVALID_HANDLE); return INVALID_HANDLE_VALUE;
    }
    // One handle per stream for the life of the process, made when first asked for.
    static std::mutex mutex;
    static HANDLE handles[3] = {};
    std::lock_guard lock(mutex);
    if (handles[fd]) return handles[fd];
    struct stat st;
    if (::fstat(fd, &st) != 0) return nullptr;  // no such stream: as on Windows, no handle
    FileRecord file;
    file.fd = fd;
    // Not marked regular: a stream is read one read() at a time, whatever it leads to.
    handles[fd] = HandleTable::instance().addFile(file);
    if (!handles[fd]) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return handles[fd];
}
