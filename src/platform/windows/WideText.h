#pragma once
// UTF-8 to UTF-16 and back, for every name and text the Windows layer hands to the system or
// takes from it; the ANSI code page plays no part. A name on Windows may hold a UTF-16
// surrogate without its partner; it comes out as the three bytes that encode that surrogate
// on its own (as WTF-8 does) and goes back in unchanged, so every listed name opens again.
// Also the wide form of a path as the W calls want it (systemPath).
#include <string>
#include <string_view>

namespace trawlet::platform::windows {

// False when `utf8` holds bytes that are neither UTF-8 nor a lone surrogate so encoded.
bool widen(std::string_view utf8, std::wstring& out);
std::string narrow(std::wstring_view wide);

// A path for the wide calls: `/` turned into `\`, and a path that would reach the classic
// limit (MAX_PATH less room for an 8.3 name, the limit a folder keeps to) made absolute,
// `.` and `..` resolved, under `\\?\` (`\\?\UNC\` for a network path), which lifts the
// limit. False, with ERROR_INVALID_NAME as the last error, when `utf8` is not UTF-8.
bool systemPath(std::string_view utf8, std::wstring& out);
// The same for a path that is wide already.
void toSystemPath(std::wstring& path);

// A path for the wide calls that the system takes exactly as given: `\\?\` (`\\?\UNC\`
// for a network path) and the absolute path, `/` turned into `\`, empty components and `.`
// and `..` resolved, and every name kept as it is. Without the prefix the system rewrites
// names: it drops the trailing dots and spaces of the last one and takes `aux.c`, `con.txt`
// or `nul` for its devices, so that a file listed under such a name would open another one
// or none. A path under `\\?\` or `\\.\` already is left as it is. False, with
// ERROR_INVALID_NAME as the last error, when `utf8` is not UTF-8.
bool verbatimPath(std::string_view utf8, std::wstring& out);
void toVerbatimPath(std::wstring& path);

}  // namespace trawlet::platform::windows
