#pragma once
// trawlet-cli run as a user runs it, for the tests of the tool on every system: the build's
// copy beside the test program, or the one TRAWLET_CLI names (the unprivileged run starts a
// copy that its user can reach).
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "support/RunProgram.h"
#include "support/System.h"
#include "support/TempTree.h"

namespace trawlet::testing::cli {

using Result = ProgramRun;

// How the tool starts: where its stdout goes (captured unless told), SIGPIPE as the caller
// left it or ignored, the TERM it sees (unset when null), and other variables set or taken
// away for it (see ProgramStart).
struct Start {
    ProgramOutput output;
    bool ignoreSigpipe = false;
    const char* term = nullptr;
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

inline Result cli(const std::vector<std::string>& args, const Start& start = {}) {
    const char* copy = std::getenv("TRAWLET_CLI");
    const std::string tool =
        copy ? std::string(copy)
             : programFolder() + trawlet::platform::kPathSeparator + TRAWLET_CLI_NAME;
    ProgramStart how;
    how.output = start.output;
    how.ignoreSigpipe = start.ignoreSigpipe;
    // Options after the operands are part of the cases.
    how.environment.emplace_back("POSIXLY_CORRECT", std::nullopt);
    if (start.term)
        how.environment.emplace_back("TERM", std::string(start.term));
    else
        how.environment.emplace_back("TERM", std::nullopt);
    how.environment.insert(how.environment.end(), start.environment.begin(),
                           start.environment.end());
    return runProgram(tool, args, how);
}

// The tool with a terminal as its stdout; what it wrote there comes back as Result::out.
inline Result cliOnTerminal(const std::vector<std::string>& args, const char* term) {
    Start start;
    start.output.kind = ProgramOutput::Kind::Terminal;
    start.term = term;
    return cli(args, start);
}

// Rows name full paths; the tests compare them below the root of what they searched, with
// `/` between folders on every system.
inline std::string below(const std::string& root, const std::string& text) {
    return relativeTo(root, text);
}

}  // namespace trawlet::testing::cli
