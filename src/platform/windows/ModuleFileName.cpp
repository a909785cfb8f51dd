// GetModuleFileNameA: the module's full name from GetModuleFileNameW, in UTF-8.
#include <string>

#include "platform/CallRules.h"
#include "platform/win32.h"
#include "platform/windows/WideText.h"

DWORD trawlet::platform::GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    // A path holds at most 32767 UTF-16 units.
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(hModule, wide.data(), static_cast<DWORD>(wide.size()));
        if (got == 0) return 0;
        if (got < wide.size()) {
            wide.resize(got);
            break;
        }
        if (wide.size() >= 32768) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        wide.resize(wide.size() * 2);
    }
    return giveModuleFileName(windows::narrow(wide), lpFilename, nSize);
}
