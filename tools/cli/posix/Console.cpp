#include "Console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cli {

std::vector<std::string> startProcess(int argc, char** argv) {
    // A closed pipe must come back as a failed write, not end the process unreported.
    std::signal(SIGPIPE, SIG_IGN);
    return std::vector<std::string>(argv, argv + argc);
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool writeOut(std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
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

}  // namespace cli
