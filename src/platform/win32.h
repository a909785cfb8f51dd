#pragma once
// The operating-system calls Trawlet makes, by their Windows names and signatures.
// On Windows this is <windows.h> itself. Elsewhere it declares only the subset the program
// uses, and src/platform/posix/ implements it on Linux as Windows behaves: a listing hands
// out "." and ".." first, then the names compared case-insensitively (ASCII letters), ties
// by their bytes; names match `*`, `?` and `.*` patterns as on Windows; entries carry the
// directory, hidden, read-only, archive and system bits (system for everything that must
// never be read or walked: devices, FIFOs, links to folders, pseudo file systems); failures
// set Windows error codes; case folding maps each UTF-8 character to its lower case of the
// same length.
// Everything above this layer (engine, settings, window) calls only what is declared here.

#ifdef _WIN32

#include <shellapi.h>
#include <windows.h>

namespace trawlet::platform {
inline constexpr char kPathSeparator = '\\';
// The characters that end a folder part in a path or a mask ("C:" names a drive).
inline constexpr bool isFolderDelimiter(char c) { return c == '\\' || c == ':'; }
}  // namespace trawlet::platform

#else

#include <cstdint>

#define WINAPI

using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using HANDLE = void*;
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Attribute bits of a directory entry.
#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_ATTRIBUTE_HIDDEN 0x02u
#define FILE_ATTRIBUTE_SYSTEM 0x04u
#define FILE_ATTRIBUTE_VOLUME 0x08u  // volume label; never set on Linux
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_ARCHIVE 0x20u
#define FILE_ATTRIBUTE_NORMAL 0x80u

// CreateFileA.
#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x01u
#define FILE_SHARE_WRITE 0x02u
#define OPEN_EXISTING 3u

// GetFileType: what an open handle reads from.
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u  // a regular file
#define FILE_TYPE_CHAR 0x0002u  // a character device
#define FILE_TYPE_PIPE 0x0003u  // a FIFO or a socket

// GetStdHandle.
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// The error codes the layer reports through GetLastError.
#define ERROR_SUCCESS 0u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_WRITE_PROTECT 19u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_HANDLE_EOF 38u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_BROKEN_PIPE 109u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_FILE_TOO_LARGE 223u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_CANT_RESOLVE_FILENAME 1921u
#define ERROR_IO_DEVICE 1117u

// ShellExecuteA. It returns a value above 32 on success, else one of these.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// What GetFileInformationByHandle tells of an open file. On Linux the volume serial number
// stands for the device and the file index for the inode, so two handles name the same
// file exactly when both agree.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// A read that fails after some bytes have arrived returns FALSE and still counts those
// bytes in *lpNumberOfBytesRead: the caller takes them, then reports the failure. A read
// that returns TRUE with fewer bytes than asked from a regular file has met its end.
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
BOOL WINAPI CloseHandle(HANDLE hObject);
DWORD WINAPI GetFileType(HANDLE hFile);
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile,
                                       LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// The process's standard input, output or error; the program never closes these.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle);

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);

DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                               LPCSTR lpDirectory, INT nShowCmd);

namespace trawlet::platform {
inline constexpr char kPathSeparator = '/';
inline constexpr bool isFolderDelimiter(char c) { return c == '/'; }
}  // namespace trawlet::platform

#endif

#include <memory>
#include <string_view>

namespace trawlet::platform {
// One entry by its name, for the callers that need a given entry (the folder value's
// look-ups) rather than a listing: every component of `path` is a name, the last one too,
// so a folder called `What?` is never taken for `What!` where names may hold wildcards.
// The entry stored under exactly that name is found, else the first in listing order
// whose name is the same but for the case of ASCII letters. Fills `entry` and returns
// true; else returns false with the reason in GetLastError. Nothing stays open. (Where
// names cannot hold `*` or `?`, this is FindFirstFileA followed by FindClose.)
bool findByName(LPCSTR path, WIN32_FIND_DATAA& entry);

// The folder of a listing open on this thread, held for opening its files on other threads
// as this thread opens them: relative to the folder the listing read, so that a folder
// swapped for a link since is never followed. `folder` is the folder part of the listing's
// path, as the files' paths have it. Closed when the last holder lets go; null where the
// layer keeps no such folder (none open, or a system that opens every file by its path).
struct HeldFolder;
std::shared_ptr<const HeldFolder> holdListedFolder(std::string_view folder);
// From now until the next call on this thread, CreateFileA opens the files directly in
// `folder` relative to it; null ends that. Folders of this thread's own listings come first.
void openFilesIn(std::shared_ptr<const HeldFolder> folder);
}  // namespace trawlet::platform
