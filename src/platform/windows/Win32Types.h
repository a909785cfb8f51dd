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

#include <cstddef>
#include <string_view>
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
// The bytes of a typed path's root part, which is kept as typed and never looked up: a
// network path's `\\server\share`, a verbatim or device path's `\\?\Z:`, `\\?\UNC\server\share`
// or `\\.\Z:`, else whatever comes before the first separator ("C:", or empty for `\dir`).
inline constexpr std::size_t rootLength(std::string_view path) {
    const auto componentEnd = [path](std::size_t from) {
        while (from < path.size() && !isSeparator(path[from])) ++from;
        return from;
    };
    std::size_t end = componentEnd(0);
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return end;
    // `\\?\` and `\\.\` are followed by one name (a drive, a device, a volume) or by UNC and
    // a server and a share; a network path by its server and share.
    std::size_t names = 2;
    std::size_t at = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
        at = 4;
        const std::string_view next = path.substr(4, componentEnd(4) - 4);
        names = next.size() == 3 && (next[0] == 'U' || next[0] == 'u') &&
                        (next[1] == 'N' || next[1] == 'n') && (next[2] == 'C' || next[2] == 'c')
                    ? 3
                    : 1;
    }
    for (; names > 0 && at <= path.size(); --names) {
        end = componentEnd(at);
        at = end + 1;
    }
    return end;
}
}  // namespace trawlet::platform
