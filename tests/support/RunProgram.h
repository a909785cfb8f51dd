#pragma once
// Runs a program as a user would, for the tests of trawlet-cli: its arguments in UTF-8, its
// output and messages captured, its exit status and its peak memory. One implementation per
// system (support/posix/RunProgram.cpp, support/windows/RunProgram.cpp).
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trawlet::testing {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peakKiB = 0;  // the most memory the program held
};

// Where the program's standard output goes.
struct ProgramOutput {
    enum class Kind {
        Captured,    // into ProgramRun::out
        File,        // the file `file`, written from its start or appended to
        Full,        // a device on which every write fails for want of space
        ClosedPipe,  // a pipe that nobody reads any more
        Terminal,    // a terminal that shows the bytes as written; what it got is in out
    };
    Kind kind = Kind::Captured;
    std::string file;
    bool append = false;
};

// How the program starts.
struct ProgramStart {
    ProgramOutput output;
    // Variables set (with a value) or taken away (without) for the program only.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // POSIX: the program starts with SIGPIPE ignored, else with its default disposition.
    bool ignoreSigpipe = false;
};

// Why this system cannot give a program that output; empty when it can.
std::string withoutOutput(ProgramOutput::Kind kind);

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramStart& start = {});

}  // namespace trawlet::testing
