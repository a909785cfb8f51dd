// ShellExecuteA's "open": hands a file or an address to the desktop's opener, xdg-open,
// started directly and detached (see SpawnDetached.h).
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/posix/ErrorCodes.h"
#include "platform/posix/SpawnDetached.h"
#include "platform/win32.h"

namespace {

// Any value above 32 means success to the callers.
constexpr std::intptr_t kStarted = 42;

HINSTANCE shellResult(std::intptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

HINSTANCE failure(DWORD code) {
    trawlet::platform::SetLastError(code);
    return shellResult(code <= 32 ? static_cast<std::intptr_t>(code) : 0);
}

// "scheme:" as in https://..., mailto:... (one letter would be a drive on Windows).
bool hasUrlScheme(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            break;
        ++i;
    }
    return i >= 2 && i < text.size() && text[i] == ':';
}

}  // namespace

HINSTANCE trawlet::platform::ShellExecuteA(HWND /*hwnd*/, LPCSTR lpOperation, LPCSTR lpFile,
                                           LPCSTR /*lpParameters*/, LPCSTR lpDirectory,
                                           INT /*nShowCmd*/) {
    // The opener takes the one file and nothing else, so there is nowhere for parameters
    // to go, and no window to show in any particular way.
    if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0)
        return failure(SE_ERR_NOASSOC);
    if (!lpFile || !*lpFile) return failure(SE_ERR_FNF);

    std::string target(lpFile);
    const bool hasDirectory = lpDirectory && *lpDirectory;
    const bool relative = target[0] != '/';
    std::string onDisk =
        relative && hasDirectory ? std::string(lpDirectory) + '/' + target : target;
    struct stat st;
    const bool exists = ::stat(onDisk.c_str(), &st) == 0;
    if (!exists && !hasUrlScheme(target)) {
        return failure(trawlet::platform::posix::winErrorFromErrno(errno));
    }
    // A relative name that the opener would take for an option or an address.
    if (exists && relative && (target[0] == '-' || hasUrlScheme(target))) target = "./" + target;

    if (const int error = trawlet::platform::posix::spawnDetached(
            {"xdg-open", target}, hasDirectory ? lpDirectory : nullptr)) {
        return failure(trawlet::platform::posix::winErrorFromErrno(error));
    }
    return shellResult(kStarted);
}
