#pragma once
// The one table from errno values to the codes GetLastError reports, shared by every call
// of the POSIX layer so that the same failure always gives the same code.
#include "platform/win32.h"

namespace trawlet::platform::posix {

DWORD winErrorFromErrno(int error);

// Records the Windows code for `error` as the thread's last error.
void setLastErrorFromErrno(int error);

}  // namespace trawlet::platform::posix
