// The program the Windows FakeOpener registers as the opener of its files: writes a record of
// how it was started to the file its first argument names (its pid, then its argument count
// and each further argument in UTF-8 ended by a zero byte), first under a name of its own and
// then renamed, so that the test never reads half a record.
#include <string>

#include "platform/win32.h"
#include "platform/windows/WideText.h"

int main() {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv || count < 2) return 2;
    const std::wstring record = argv[1];
    std::string text =
        std::to_string(::GetCurrentProcessId()) + "\n" + std::to_string(count - 2) + "\n";
    for (int i = 2; i < count; ++i) text += trawlet::platform::windows::narrow(argv[i]) + '\0';
    const std::wstring part = record + L".part";
    const HANDLE out = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD wrote = 0;
    ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
    ::CloseHandle(out);
    return ::MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
