#pragma once
// What the calls of the layer promise alike on every system, written once for the
// implementations of each (src/platform/posix/, src/platform/windows/).
#include <cstring>
#include <string_view>

#include "platform/win32.h"

namespace trawlet::platform {

// CreateFileA: the program only ever reads existing files, so anything else is refused
// rather than silently opened read-only, and an empty name names no file. True when the
// open may go ahead; else the reason is the last error.
inline bool mayOpen(LPCSTR fileName, DWORD desiredAccess, DWORD creationDisposition) {
    if ((desiredAccess & ~DWORD{GENERIC_READ}) != 0 || creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!fileName || !*fileName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// GetModuleFileNameA's answer for the module's full name `path`: a name that does not fit
// is cut to size - 1 bytes and terminated, and the call returns size with
// ERROR_INSUFFICIENT_BUFFER, as Windows does.
inline DWORD giveModuleFileName(std::string_view path, LPSTR filename, DWORD size) {
    if (size == 0 || !filename) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(filename, path.data(), size - 1);
        filename[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(filename, path.data(), path.size());
    filename[path.size()] = '\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

}  // namespace trawlet::platform
