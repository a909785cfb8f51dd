// CreateFileA, ReadFile and CloseHandle: read-only access to one file through CreateFileW.
// The handles are the system's; the share mode is passed on, so a file that another program
// holds open for writing is refused with ERROR_SHARING_VIOLATION.
#include <string>

#include "platform/CallRules.h"
#include "platform/win32.h"
#include "platform/windows/FindHandles.h"
#include "platform/windows/WideText.h"

using platform::windows::FindHandles;

HANDLE platform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                             DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                             HANDLE /*hTemplateFile*/) {
    if (!mayOpen(lpFileName, dwDesiredAccess, dwCreationDisposition)) return INVALID_HANDLE_VALUE;
    std::wstring path;
    if (!windows::systemPath(lpFileName, path)) return INVALID_HANDLE_VALUE;
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: it is refused with
    // ERROR_ACCESS_DENIED, as on every system.
    return ::CreateFileW(path.c_str(), GENERIC_READ, dwShareMode, lpSecurityAttributes,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
}

BOOL platform::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                        LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD got = 0;
    const BOOL ok = ::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, &got, nullptr);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
    return ok;
}

BOOL platform::CloseHandle(HANDLE hObject) {
    if (FindHandles::isFindHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::CloseHandle(hObject);
}

DWORD platform::GetFileType(HANDLE hFile) {
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return ::GetFileType(hFile);
}

BOOL platform::GetFileInformationByHandle(HANDLE hFile,
                                          LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::GetFileInformationByHandle(hFile, lpFileInformation);
}

HANDLE platform::GetStdHandle(DWORD nStdHandle) { return ::GetStdHandle(nStdHandle); }
