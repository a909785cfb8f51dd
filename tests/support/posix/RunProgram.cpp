#include "support/RunProgram.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trawlet::testing {

namespace {

std::string slurp(int fd) {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(fd);
    return all;
}

// The descriptor the program's stdout becomes, or -1 to capture it.
int outputFd(const ProgramOutput& output) {
    switch (output.kind) {
    case ProgramOutput::Kind::File:
        return ::open(output.file.c_str(), O_WRONLY | O_CLOEXEC | (output.append ? O_APPEND : 0));
    case ProgramOutput::Kind::Full: return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case ProgramOutput::Kind::ClosedPipe: {
        int closed[2];
        if (::pipe(closed) != 0) return -1;
        ::close(closed[0]);  // nobody reads: the write gets EPIPE, not a silent death
        return closed[1];
    }
    case ProgramOutput::Kind::Captured: break;
    }
    return -1;
}

}  // namespace

std::string withoutOutput(ProgramOutput::Kind) { return {}; }

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOutput& output) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const int stdoutFd = outputFd(output);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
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
    // Stderr is small; reading stdout to its end first cannot deadlock.
    run.out = slurp(out[0]);
    run.err = slurp(err[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    return run;
}

}  // namespace trawlet::testing
