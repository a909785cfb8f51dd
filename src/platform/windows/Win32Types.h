#pragma once
// The Windows types and constants that the operating-system layer's calls take and give:
// Windows' own. Included through platform/win32.h only; CMake puts this folder on the
// include path. Our calls themselves live in namespace trawlet::platform, so nothing here clashes
// with them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The codes ShellExecuteA returns.
#include <shellapi.h>

// The volume-label bit of a directory entry, which listings of DOS days carried.
#ifndef FILE_ATTRIBUTE_VOLUME
#define FILE_ATTRIBUTE_VOLUME 0x08u
#endif

namespace trawlet::platform {
inline constexpr char kPathSeparator = '\\';
// A separator between a path's folders: `/` typed by the user counts as one too.
inline constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }
// The characters that end a folder part in a path or a mask ("C:" names a drive).
inline constexpr bool isFolderDelimiter(char c) { return isSeparator(c) || c == ':'; }
}  // namespace trawlet::platform
