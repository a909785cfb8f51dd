#pragma once
// The system side of trawlet-cli: its arguments and its two output streams. Rows go to
// stdout as the bytes they are (LF line ends on every system); messages go to stderr as
// text the reader can read, UTF-16 to a Windows console. One implementation per system
// (posix/Console.cpp, windows/Console.cpp), chosen by CMake.
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::cli {

// Why stdout refused bytes.
struct OutputFailure {
    bool closed = false;  // nobody reads it any more (a closed pipe): the run ends silently
    std::string reason;   // the system's words for it
};

// The process's arguments in UTF-8, the program's name first.
std::vector<std::string> processArguments(int argc, char** argv);

// Whether stdout is a terminal (a console), where someone watches the rows arrive.
bool stdoutIsTerminal();

// Writes all of `bytes` to stdout, unchanged. False when the stream refuses them.
bool writeOut(std::string_view bytes, OutputFailure& failure);

// Writes one line of text to stderr, its line end added.
void writeMessage(std::string_view line);

}  // namespace trawlet::cli
