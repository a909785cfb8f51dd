#pragma once
#include <cstdint>

namespace trawlet::window {

// Asks the system to start writing the bytes [from, to) of the open file `handle` (a
// QFileDevice::handle()) to the disk now, without waiting for them: a save that flushes its
// file before it renames it (QSaveFile::commit) then finds most of it written already, the
// disk having worked while the rest was made. A hint only: where the system has no such
// call, or refuses, nothing happens.
void startWriteBack(int handle, std::uint64_t from, std::uint64_t to);

}  // namespace trawlet::window
