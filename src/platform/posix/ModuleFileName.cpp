// GetModuleFileNameA for the program itself, from the kernel's link to the executable.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/CallRules.h"
#include "platform/posix/ErrorCodes.h"
#include "platform/win32.h"

DWORD trawlet::platform::GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    if (hModule) {
        // Only the executable itself is known here.
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            trawlet::platform::posix::setLastErrorFromErrno(errno);
            return 0;
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            break;
        }
        path.resize(path.size() * 2);
    }
    return giveModuleFileName(path, lpFilename, nSize);
}
