#include "support/RunProgram.h"

#include <thread>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
// After <windows.h>, which win32.h brings.
#include <psapi.h>

namespace trawlet::testing {

namespace {

// One argument as CommandLineToArgvW takes it apart again: quoted when it holds a blank or a
// quotation mark or is empty, backslashes doubled only in front of a quotation mark.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::string slurp(HANDLE pipe) {
    std::string all;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    ::CloseHandle(pipe);
    return all;
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// The handle the program's stdout becomes, or INVALID_HANDLE_VALUE to capture it.
HANDLE outputHandle(const ProgramOutput& output) {
    SECURITY_ATTRIBUTES inherit = inheritable();
    switch (output.kind) {
    case ProgramOutput::Kind::File: {
        std::wstring path;
        platform::windows::widen(output.file, path);
        const HANDLE file = ::CreateFileW(
            path.c_str(), output.append ? FILE_APPEND_DATA : GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        return file;
    }
    case ProgramOutput::Kind::ClosedPipe: {
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0)) return INVALID_HANDLE_VALUE;
        ::CloseHandle(read);  // nobody reads: the write fails, as a closed pipe's does
        return write;
    }
    case ProgramOutput::Kind::Full:
    case ProgramOutput::Kind::Captured: break;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::string withoutOutput(ProgramOutput::Kind kind) {
    return kind == ProgramOutput::Kind::Full ? "Windows has no device that is always full" : "";
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOutput& output) {
    std::wstring application, line, argument;
    platform::windows::widen(program, application);
    appendArgument(line, application);
    for (const auto& a : arguments) {
        platform::windows::widen(a, argument);
        appendArgument(line, argument);
    }

    SECURITY_ATTRIBUTES inherit = inheritable();
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !::CreatePipe(&errRead, &errWrite, &inherit, 0))
        return {};
    // Only the child's ends are handed down.
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE given = outputHandle(output);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = given != INVALID_HANDLE_VALUE ? given : outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (given != INVALID_HANDLE_VALUE) ::CloseHandle(given);
    ProgramRun run;
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        run.status = 127;
        return run;
    }
    std::thread errors([&] { run.err = slurp(errRead); });
    run.out = slurp(outRead);
    errors.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    run.status = static_cast<int>(code);
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        run.peakKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

}  // namespace trawlet::testing
