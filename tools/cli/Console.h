#pragma once
// The system side of trawlet-cli: its arguments and its two output streams. Rows go to
// stdout as the bytes they are (LF line ends on every system); messages go to stderr as
// text the reader can read, UTF-16 to a Windows console. One implementation per system
// (posix/, windows/), chosen by CMake.
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Sets the process's streams up for the rules above and returns its arguments in UTF-8,
// the program's name first.
std::vector<std::string> startProcess(int argc, char** argv);

// Whether stdout is a terminal (a console), where someone watches the rows arrive.
bool stdoutIsTerminal();

// Writes all of `bytes` to stdout. False when the stream refuses them, with the reason in
// `error`.
bool writeOut(std::string_view bytes, std::string& error);

// Writes one line of text to stderr, its line end added.
void writeMessage(std::string_view line);

}  // namespace cli
