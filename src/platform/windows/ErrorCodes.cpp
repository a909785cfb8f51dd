// GetLastError and SetLastError: the system's own per-thread code. The layer's calls pass
// on the codes of the wide calls they make, which are the codes the callers know.
#include "platform/win32.h"

DWORD trawlet::platform::GetLastError() { return ::GetLastError(); }

void trawlet::platform::SetLastError(DWORD dwErrCode) { ::SetLastError(dwErrCode); }
