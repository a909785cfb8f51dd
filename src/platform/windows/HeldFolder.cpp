// holdListedFolder and openFilesIn: on Windows every file opens by its path, and listings
// pass over junctions and directory links, so no folder is held for other threads.
#include "platform/win32.h"

namespace trawlet::platform {

struct HeldFolder {};

std::shared_ptr<const HeldFolder> holdListedFolder(std::string_view) { return nullptr; }

void openFilesIn(const HeldFolder*) {}

}  // namespace trawlet::platform
