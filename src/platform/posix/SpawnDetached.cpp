/*
 * Launches a program with posix_spawnp and returns without waiting for it to end. SpawnSettings
 * holds the two spawn objects for one call; spawnDetached fills them, spawns, and hands the pid to
 * a detached thread that collects the exit status.
 */
#include "platform/posix/SpawnDetached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace trawlet::platform::posix {
namespace {

// Frees both objects on every return path; a copy would destroy the same ones twice.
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

int spawnDetached(const std::vector<std::string>& arguments, const char* directory) {
    if (arguments.empty() || arguments[0].empty()) return ENOENT;
    SpawnSettings spawn;
    // Carried out in the child only, so the caller's own streams and folder stay as they are.
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    if (directory) posix_spawn_file_actions_addchdir_np(&spawn.actions, directory);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A signal mask and ignored signals outlive an exec: without these two the program would
    // inherit the caller's.
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> copies = arguments;  // argv is not const in the C interface
    // Points into `copies`, which must not change until the spawn; two arguments give three
    // elements, the last null.
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (const int error =
            posix_spawnp(&pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ)) {
        return error;
    }
    try {
        // `pid` is captured by value because the thread outlives this call.
        std::thread([pid] {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the program runs all the same and is reaped at our exit.
    }
    return 0;
}

}  // namespace trawlet::platform::posix
