// CreateFileA, ReadFile and CloseHandle: read-only access to one file through CreateFileW.
// Every file opens by its verbatim path, so that a listed name the system would rewrite
// (`aux.c`, `b.txt.`) opens that very file. The handles are the system's; the share mode is passed
// on, so a file that another program holds open for writing is refused with
// ERROR_SHARING_VIOLATION.
#include <string>

#include "platform/CallRules.h"
#include "platform/win32.h"
#include "platform/windows/FindHandles.h"
#include "platform/windows/WideText.h"

using trawlet::platform::windows::FindHandles;

namespace {

bool sameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` names the file that this process's stdout or stderr writes to.
bool isOwnOutput(const std::wstring& path) {
    const HANDLE probe =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION file;
    const bool known = ::GetFileInformationByHandle(probe, &file);
    ::CloseHandle(probe);
    if (!known) return false;
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE output = ::GetStdHandle(stream);
        BY_HANDLE_FILE_INFORMATION written;
        if (output && output != INVALID_HANDLE_VALUE && ::GetFileType(output) == FILE_TYPE_DISK &&
            ::GetFileInformationByHandle(output, &written) && sameFile(file, written))
            return true;
    }
    return false;
}

}  // namespace

HANDLE trawlet::platform::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                      LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                      DWORD dwCreationDisposition, DWORD /*dwFlagsAndAttributes*/,
                                      HANDLE /*hTemplateFile*/) {
    if (!mayOpen(lpFileName, dwDesiredAccess, dwCreationDisposition)) return INVALID_HANDLE_VALUE;
    std::wstring path;
    if (!windows::verbatimPath(lpFileName, path)) return INVALID_HANDLE_VALUE;
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: it is refused with
    // ERROR_ACCESS_DENIED, as on every system.
    const auto open = [&](DWORD share) {
        return ::CreateFileW(path.c_str(), GENERIC_READ, share, lpSecurityAttributes, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    };
    HANDLE file = open(dwShareMode);
    // The share mode keeps out other programs' writers. This process's own output, which it
    // writes itself, opens all the same, so that the caller can see that it is that file
    // (trawlet-cli passes over the file its rows go to).
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION &&
        !(dwShareMode & FILE_SHARE_WRITE)) {
        if (isOwnOutput(path)) file = open(dwShareMode | FILE_SHARE_WRITE);
        if (file == INVALID_HANDLE_VALUE) ::SetLastError(ERROR_SHARING_VIOLATION);
    }
    return file;
}

BOOL trawlet::platform::ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                 LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((lpOverlapped && lpOverlapped->hEvent) || (!lpBuffer && nNumberOfBytesToRead > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD got = 0;
    if (lpOverlapped) {
        // A copy: the system writes its own fields into it, and the caller's stays as given.
        OVERLAPPED at{};
        at.Offset = lpOverlapped->Offset;
        at.OffsetHigh = lpOverlapped->OffsetHigh;
        const BOOL ok = ::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, &got, &at);
        if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
        // At or past the end a positioned read may say so with an error: the layer's rule
        // is a read of 0 bytes.
        if (!ok && ::GetLastError() == ERROR_HANDLE_EOF) return TRUE;
        return ok;
    }
    const BOOL ok = ::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, &got, nullptr);
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = got;
    return ok;
}

BOOL trawlet::platform::CloseHandle(HANDLE hObject) {
    if (FindHandles::isFindHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::CloseHandle(hObject);
}

DWORD trawlet::platform::GetFileType(HANDLE hFile) {
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return ::GetFileType(hFile);
}

BOOL trawlet::platform::GetFileInformationByHandle(HANDLE hFile,
                                                   LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
    if (FindHandles::isFindHandle(hFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ::GetFileInformationByHandle(hFile, lpFileInformation);
}

HANDLE trawlet::platform::GetStdHandle(DWORD nStdHandle) { return ::GetStdHandle(nStdHandle); }
