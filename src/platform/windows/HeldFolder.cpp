// The held folders of Folders.h: on Windows every file opens by its path, and listings pass
// over junctions and directory links, so no folder is held for other threads. Handles are
// the process's, for every thread, and opening them waits for no one's.
#include "platform/Folders.h"

namespace trawlet::platform {

struct HeldFolder {};

HANDLE openFileIn(const HeldFolder*, LPCSTR lpFileName, bool) {
    return CreateFileA(lpFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool holdFolder(std::string_view, const HeldFolder*, std::shared_ptr<const HeldFolder>& held) {
    held.reset();
    return true;
}

std::size_t heldFolders() { return 0; }

// Windows has no per-table bound that a run could come near: only the handles' memory.
std::size_t descriptorBudget() { return std::size_t{1} << 16; }

void reserveDescriptorTable() {}

void closeFilesNow() {}

bool openOnOwnDescriptors() { return false; }

void closeLeftDescriptors() {}

}  // namespace trawlet::platform
