/*
 * Passes the range to Linux's sync_file_range and ignores its result; elsewhere does nothing.
 */
#include "window/WriteBack.h"

#include <fcntl.h>

namespace trawlet::window {

void startWriteBack(int handle, std::uint64_t from, std::uint64_t to) {
#if defined(__linux__)
    // sync_file_range takes a length of 0 as everything to the end of the file.
    if (handle < 0 || to <= from) return;
    ::sync_file_range(handle, static_cast<off_t>(from), static_cast<off_t>(to - from),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)handle;
    (void)from;
    (void)to;
#endif
}

}  // namespace trawlet::window
