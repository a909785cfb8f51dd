// ShellExecuteA's "open": hands a file or an address to the desktop's opener, xdg-open.
// It is started directly (no shell, so no byte of the name can change what runs), in a
// session of its own with its standard streams on /dev/null, and reaped by a small
// thread so that no zombie is left behind however long the opener runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include "platform/posix/ErrorCodes.h"
#include "platform/win32.h"

extern char** environ;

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

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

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

    SpawnSettings spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    if (hasDirectory) posix_spawn_file_actions_addchdir_np(&spawn.actions, lpDirectory);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    pid_t pid;
    if (const int error =
            posix_spawnp(&pid, program, &spawn.actions, &spawn.attributes, argv, environ)) {
        return failure(trawlet::platform::posix::winErrorFromErrno(error));
    }
    try {
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener runs all the same and is reaped at our exit.
    }
    return shellResult(kStarted);
}
