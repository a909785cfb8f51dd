// reserveDescriptorTable on Linux: a descriptor placed high in the table and closed again
// leaves the table that large for the rest of the process's life.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/win32.h"

namespace trawlet::platform {

void reserveDescriptorTable() {
    // Room for the folders a run holds (a budget of at most a few hundred), the listings'
    // and the threads' kept folders and what waits to be closed: well above what a run was
    // seen to hold at its peak, and never beyond what the process may open.
    constexpr rlim_t kRoom = 1024;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t room = std::min(kRoom, limit.rlim_cur);
    if (room < 2) return;
    const int high = ::fcntl(0, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
    // Where descriptor 0 is closed, any other will do; else there is nothing to copy.
    const int fallback = high < 0 ? ::open("/", O_RDONLY | O_CLOEXEC | O_DIRECTORY) : -1;
    if (fallback >= 0) {
        const int placed = ::fcntl(fallback, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
        ::close(fallback);
        if (placed >= 0) ::close(placed);
    }
    if (high >= 0) ::close(high);
}

}  // namespace trawlet::platform
