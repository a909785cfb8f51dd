#pragma once
#include <string>
#include <vector>

namespace trawlet::window {

// Starts `arguments[0]` (looked up on PATH unless it holds a separator) with exactly these
// arguments, detached: the window does not wait for it and never hears of it again. No
// shell: each argument reaches the program as one, its bytes as they are, whatever they
// hold (on Linux also a file name that is not valid UTF-8). Returns empty when it started,
// else why not, in Czech.
std::string startProgram(const std::vector<std::string>& arguments);

}  // namespace trawlet::window
