#include "support/RunProgram.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace trawlet::testing {

namespace {

std::string slurp(int fd) {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(fd);
    return all;
}

// The descriptor the program's stdout becomes, or -1 to capture it; for a terminal, its
// other side in `terminal`.
int outputFd(const ProgramOutput& output, int& terminal) {
    switch (output.kind) {
    case ProgramOutput::Kind::File:
        return ::open(output.file.c_str(), O_WRONLY | O_CLOEXEC | (output.append ? O_APPEND : 0));
    case ProgramOutput::Kind::Full: return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case ProgramOutput::Kind::ClosedPipe: {
        int closed[2];
        if (::pipe(closed) != 0) return -1;
        ::close(closed[0]);  // nobody reads
        return closed[1];
    }
    case ProgramOutput::Kind::Terminal: {
        // Raw, so that the bytes arrive as written (no LF turned into CR LF).
        int slave = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&terminal, &slave, nullptr, &raw, nullptr) != 0) return -1;
        return slave;
    }
    case ProgramOutput::Kind::Captured: break;
    }
    return -1;
}

}  // namespace

std::string withoutOutput(ProgramOutput::Kind) { return {}; }

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramStart& start) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    int terminal = -1;
    const int stdoutFd = outputFd(start.output, terminal);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // The test runner's own SIGPIPE disposition must not decide the case.
        std::signal(SIGPIPE, start.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        for (const auto& [name, value] : start.environment) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (stdoutFd >= 0) ::close(stdoutFd);
    ProgramRun run;
    // Stderr stays small; reading stdout to its end first cannot deadlock. A terminal's few
    // rows wait in its buffer until the program has ended.
    run.out = slurp(out[0]);
    run.err = slurp(err[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    if (terminal >= 0) run.out = slurp(terminal);  // ends with EIO once no one holds the other side
    return run;
}

}  // namespace trawlet::testing
