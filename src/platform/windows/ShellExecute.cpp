// ShellExecuteA: the shell's ShellExecuteW with every text in UTF-16, so that a file whose
// name lies outside the ANSI code page opens too.
#include <cstdint>
#include <string>

#include "platform/win32.h"
#include "platform/windows/WideText.h"

namespace {

// One argument in UTF-16; a null pointer stays null.
bool wideArgument(LPCSTR text, std::wstring& out, const wchar_t*& pointer) {
    pointer = nullptr;
    if (!text) return true;
    if (!trawlet::platform::windows::widen(text, out)) return false;
    pointer = out.c_str();
    return true;
}

}  // namespace

HINSTANCE trawlet::platform::ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                           LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd) {
    std::wstring operation, file, parameters, directory;
    const wchar_t *pOperation, *pFile, *pParameters, *pDirectory;
    if (!wideArgument(lpOperation, operation, pOperation) || !wideArgument(lpFile, file, pFile) ||
        !wideArgument(lpParameters, parameters, pParameters) ||
        !wideArgument(lpDirectory, directory, pDirectory)) {
        SetLastError(ERROR_INVALID_NAME);
        return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(SE_ERR_FNF));
    }
    // An empty string asks for no parameters and no directory, as a null one does.
    if (pParameters && !*pParameters) pParameters = nullptr;
    if (pDirectory && !*pDirectory) pDirectory = nullptr;
    return ::ShellExecuteW(hwnd, pOperation, pFile, pParameters, pDirectory, nShowCmd);
}
