#include "window/WriteBack.h"

namespace trawlet::window {

// Windows writes a file's cached bytes behind the program on its own, and FlushFileBuffers
// at the commit waits for the rest: there is no hint to give.
void startWriteBack(int, std::uint64_t, std::uint64_t) {}

}  // namespace trawlet::window
