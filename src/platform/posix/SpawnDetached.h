#pragma once
#include <string>
#include <vector>

namespace trawlet::platform::posix {

// Starts `arguments[0]` (looked up on PATH when it has no '/') with exactly these
// arguments, bytes as they are: no shell, so no byte of an argument can change what runs.
// The program runs in a session of its own with its standard streams on /dev/null and is
// reaped by a small thread, so that no zombie is left however long it runs. Returns 0 when
// it started, else the errno of the failure (ENOENT for a program that is not there).
// `directory`, when given, is its working folder.
int spawnDetached(const std::vector<std::string>& arguments, const char* directory = nullptr);

}  // namespace trawlet::platform::posix
