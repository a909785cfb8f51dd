// The POSIX side of trawlet-cli's console (Console.h). Straight over the system, not through
// src/platform: writing the process's own streams is the tool's job alone, and the layer
// only reads files.
#include "Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trawlet::cli {

std::vector<std::string> processArguments(int argc, char** argv) {
    // SIGPIPE keeps the disposition it came with. By default a closed stdout ends the
    // process at its next write, silently, as it does every tool in a pipeline; where the
    // caller ignores the signal, the write fails with EPIPE and the run ends as silently.
    return std::vector<std::string>(argv, argv + argc);
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool writeOut(std::string_view bytes, OutputFailure& failure) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            failure.closed = errno == EPIPE;
            failure.reason = std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

void writeMessage(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::string_view left = text;
    while (!left.empty()) {
        const ssize_t wrote = ::write(STDERR_FILENO, left.data(), left.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // nowhere else to say it
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace trawlet::cli
