/*
 * Turns errno values into Windows error codes and keeps the latest one per thread, where both
 * setters write it and GetLastError reads it.
 */
#include "platform/posix/ErrorCodes.h"

#include <cerrno>

namespace {
// Each thread has its own last error, as on Windows.
thread_local DWORD tLastError = ERROR_SUCCESS;
}  // namespace

namespace trawlet::platform::posix {

DWORD winErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    // A folder opened as a file gets the code CreateFileA sets itself after its own S_ISDIR check.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EFBIG:
    case EOVERFLOW: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENOSYS:
    // On Linux ENOTSUP has this same value, so a case of its own would not compile.
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // An errno without a case, such as EIO, still reports a failure, never ERROR_SUCCESS.
    default: return ERROR_IO_DEVICE;
    }
}

// Takes the value as an argument so that a caller can save errno before a cleanup close()
// overwrites it.
void setLastErrorFromErrno(int error) { tLastError = winErrorFromErrno(error); }

}  // namespace trawlet::platform::posix

DWORD trawlet::platform::GetLastError() { return tLastError; }

void trawlet::platform::SetLastError(DWORD dwErrCode) { tLastError = dwErrCode; }
