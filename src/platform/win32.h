#pragma once
// The operating-system calls Trawlet makes, by their Windows names and signatures.
// Everything above this layer (engine, settings, window) calls only what is declared here,
// always by its namespace: platform::FindFirstFileA, platform::ReadFile and so on.
//
// The types and constants (DWORD, HANDLE, INVALID_HANDLE_VALUE, FILE_ATTRIBUTE_..., ERROR_...)
// are Windows' own: from <windows.h> on Windows, written by us elsewhere. They come from the
// per-system header Win32Types.h, which CMake finds in src/platform/posix/ or
// src/platform/windows/, together with the path separator.
//
// The calls are ours on every system (src/platform/posix/ over POSIX, src/platform/windows/
// over the wide-character API), so that the same rules hold everywhere, as Windows behaves:
// names and text are UTF-8 bytes from end to end; a listing hands out "." and ".." first,
// then the names compared case-insensitively (ASCII letters), ties by their bytes; names
// match `*`, `?` and `.*` patterns as on Windows; entries carry the directory, hidden,
// read-only, archive and system bits (system for everything that must never be read or
// walked: devices, FIFOs, links to folders, pseudo file systems); failures set Windows error
// codes; case folding maps each UTF-8 character to its lower case of the same length, by one
// table. They live in this namespace so that <windows.h> never clashes with them.
#include <cstddef>
#include <string_view>

#include "Win32Types.h"

namespace trawlet::platform {

// Bytes a listed name may take in UTF-8 with its terminating zero: on Windows a name holds up
// to 255 UTF-16 units, each up to three bytes in UTF-8.
inline constexpr std::size_t kMaxNameBytes = 3 * MAX_PATH;

// A directory entry as Windows' WIN32_FIND_DATAA has it, but with room for every name in
// UTF-8: cFileName holds the stored name; cAlternateFileName is always empty.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[kMaxNameBytes];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
// FindFirstFileA with a level, for a walk that needs only the kind of each entry.
// FindExInfoStandard is FindFirstFileA. FindExInfoBasic gives every attribute bit but
// read-only, exactly as FindFirstFileA does, and on Linux no sizes or times (zero): there
// those need a look at each entry of its own, which a regular file then does without, where
// the directory itself tells the kind; such a file is taken to lie on its folder's file
// system, so the one entry whose bits may differ is a file mounted over another file.
// (Windows fills sizes and times at either level, and the read-only bit too.)
// FindExSearchLimitToDirectories is advice that may be ignored, as on Windows, and
// FIND_FIRST_EX_LARGE_FETCH changes nothing: a folder is read whole anyway.
// lpSearchFilter must be null; FindExSearchLimitToDevices and a case-sensitive search
// are refused (ERROR_NOT_SUPPORTED); other levels and flags are ERROR_INVALID_PARAMETER.
// lpFindFileData is a WIN32_FIND_DATAA of this namespace.
HANDLE FindFirstFileExA(LPCSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId, LPVOID lpFindFileData,
                        FINDEX_SEARCH_OPS fSearchOp, LPVOID lpSearchFilter,
                        DWORD dwAdditionalFlags);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// A read that fails after some bytes have arrived returns FALSE and still counts those
// bytes in *lpNumberOfBytesRead: the caller takes them, then reports the failure. A read
// that returns TRUE with fewer bytes than asked from a regular file has met its end.
// With lpOverlapped (its Offset and OffsetHigh; hEvent null) a regular file is read from
// that offset, as a handle opened without FILE_FLAG_OVERLAPPED does on Windows, and threads
// may read one handle so at once; at or past the end it reads 0 bytes and returns TRUE.
// Whether such a read moves the position of the plain reads differs between the systems:
// the program never mixes the two on one handle.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL CloseHandle(HANDLE hObject);
DWORD GetFileType(HANDLE hFile);
// Two handles name the same file exactly when their volume serial numbers and file
// indexes agree (on Linux: the device and the inode).
BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// The process's standard input, output or error; the program never closes these.
HANDLE GetStdHandle(DWORD nStdHandle);

DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

DWORD CharLowerBuffA(LPSTR lpsz, DWORD cchLength);

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);

// One entry by its name, for the callers that need a given entry (the folder value's
// look-ups) rather than a listing: every component of `path` is a name, the last one too,
// so a folder called `What?` is never taken for `What!` where names may hold wildcards.
// The entry stored under exactly that name is found, else the first in listing order
// whose name is the same but for the case of ASCII letters. Fills `entry` and returns
// true; else returns false with the reason in GetLastError. Nothing stays open. (Where
// names cannot hold `*` or `?`, this is FindFirstFileA followed by FindClose.)
bool findByName(LPCSTR path, WIN32_FIND_DATAA& entry);

// The processors this process may run on now: those of its affinity mask, fewer where a
// quota of processor time (a container's, a service's) allows less; at least 1. A machine's
// processor count is no measure of what a process started under taskset or in a container
// can use.
unsigned usableProcessors();

}  // namespace trawlet::platform
