// CreateFileA, ReadFile and CloseHandle: read-only access to one file by its descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "platform/posix/ErrorCodes.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/KeptFolder.h"
#include "platform/win32.h"

using platform::posix::HandleTable;
using platform::posix::KeptFolder;
using platform::posix::OpenFile;
using platform::posix::setLastErrorFromErrno;

namespace {
// read() moves at most this much at once on Linux.
constexpr std::size_t kMaxReadChunk = 0x7FFFF000u;
}  // namespace

HANDLE platform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                          LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/,
                          DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                          HANDLE /*hTemplateFile*/) {
    // The program only ever reads existing files; anything else is refused rather than
    // silently opened read-only. Linux has no share modes, so those flags change nothing.
    if ((dwDesiredAccess & ~GENERIC_READ) != 0 || dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (!lpFileName || !*lpFileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // O_NONBLOCK for the open itself: opening a FIFO without a writer would otherwise wait
    // forever. It changes nothing for a regular file, so only other kinds get it cleared
    // again below (two system calls per file saved on a big tree).
    // A file of a listing open on this thread opens relative to that listing's folder.
    std::string_view name;
    const int folderFd = KeptFolder::fdOf(KeptFolder::folderOf(lpFileName, name));
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd;
    do {
        fd = folderFd >= 0 && !name.empty() ? ::openat(folderFd, name.data(), flags)
                                            : ::open(lpFileName, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        setLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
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
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISREG(st.st_mode)) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    OpenFile file;
    file.fd = fd;
    file.regular = S_ISREG(st.st_mode);
    if (file.regular) file.size = static_cast<std::uint64_t>(st.st_size);
    HANDLE handle = HandleTable::instance().addFile(file);
    if (!handle) {
        close(fd);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

BOOL platform::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    OpenFile file;
    if (!HandleTable::instance().file(hFile, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<char*>(lpBuffer);
    std::size_t done = 0;
    // One read() is what a local file needs: it fills the request unless the file ends
    // first, so a short read is the end of the file at that moment and the caller need
    // not ask again. Some network and user-space file systems hand out less at a time,
    // so a read that stops short of the size the file had when it was opened goes on, as
    // does one of a file that gives no size (kernel files report 0). A pipe or a device
    // gives what it has.
    while (done < nNumberOfBytesToRead) {
        std::size_t want = nNumberOfBytesToRead - done;
        if (want > kMaxReadChunk) want = kMaxReadChunk;
        const ssize_t got = ::read(file.fd, out + done, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (done > 0) break;  // report what arrived; the failure shows on the next read
            setLastErrorFromErrno(errno);
            return FALSE;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
        if (!file.regular) break;
        if (file.size != 0 && file.offset + done >= file.size) break;
    }
    if (file.regular && done > 0) HandleTable::instance().advance(hFile, done);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(done);
    return TRUE;
}

BOOL platform::CloseHandle(HANDLE hObject) {
    OpenFile file;
    if (!HandleTable::instance().removeFile(hObject, file)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // On Linux the descriptor is gone even when close() reports EINTR: never retry it.
    if (::close(file.fd) != 0 && errno != EINTR) {
        setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
