/*
 * Starts a program with a given command line, environment and stdout, and collects its output,
 * exit code and peak memory. The arguments are joined into one quoted line, the changes are merged
 * into a copy of this process's environment, and the child inherits the write ends of two pipes,
 * or another handle for its stdout. The parent must close its own copies of those write ends
 * before it reads, since a pipe ends only when its last writer is gone. Both pipes are drained
 * before the wait for the process.
 */
#include "support/RunProgram.h"

#include <cwchar>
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
        // Backslashes are held back until the next character shows whether they need doubling. One
        // backslash before a quotation mark becomes three, two for the backslash itself and one to
        // escape the mark; before another character it stays one.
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
    // ReadFile fails once every write end is closed and the pipe is empty, which is the normal way
    // out of this loop.
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        all.append(buffer, got);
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
        trawlet::platform::windows::widen(output.file, path);
        // FILE_APPEND_DATA without the general write right puts each write at the end of the file.
        // OPEN_EXISTING means that the test has to create the file beforehand.
        const HANDLE file =
            ::CreateFileW(path.c_str(), output.append ? FILE_APPEND_DATA : GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file;
    }
    case ProgramOutput::Kind::ClosedPipe: {
        HANDLE read = nullptr, write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0)) return INVALID_HANDLE_VALUE;
        ::CloseHandle(read);  // nobody reads: the write fails, as a closed pipe's does
        return write;
    }
    case ProgramOutput::Kind::Full:
    case ProgramOutput::Kind::Terminal:
    case ProgramOutput::Kind::Captured: break;
    }
    return INVALID_HANDLE_VALUE;
}

// This process's environment with the changes made, as CreateProcessW takes it.
std::wstring environmentWith(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
    std::vector<std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a row of zero-terminated strings closed by an empty one, so each step skips
        // a string and its zero.
        for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) variables.emplace_back(p);
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        std::wstring key;
        trawlet::platform::windows::widen(name + "=", key);
        // Names are compared without regard to case, as Windows treats them. The key includes the
        // equals sign, so a change to PATH leaves PATHEXT alone.
        std::erase_if(variables, [&](const std::wstring& v) {
            return v.size() >= key.size() && ::_wcsnicmp(v.c_str(), key.c_str(), key.size()) == 0;
        });
        // A change without a value only removes the variable.
        if (value) {
            std::wstring text;
            trawlet::platform::windows::widen(*value, text);
            variables.push_back(key + text);
        }
    }
    std::wstring block;
    for (const auto& v : variables) block.append(v) += L'\0';
    // This extra zero is the empty string that marks the end of the block.
    block += L'\0';
    return block;
}

}  // namespace

std::string withoutOutput(ProgramOutput::Kind kind) {
    switch (kind) {
    case ProgramOutput::Kind::Full: return "Windows has no device that is always full";
    case ProgramOutput::Kind::Terminal:
        return "Windows has no terminal whose output a test can read back here";
    default: return "";
    }
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramStart& start) {
    std::wstring application, line, argument;
    trawlet::platform::windows::widen(program, application);
    // The program's own path goes first, because the child takes the first item of the line as its
    // name.
    appendArgument(line, application);
    for (const auto& a : arguments) {
        trawlet::platform::windows::widen(a, argument);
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
    const HANDLE given = outputHandle(start.output);
    std::wstring environment = environmentWith(start.environment);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = given != INVALID_HANDLE_VALUE ? given : outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // Wine now and then refuses a start while many of its processes start at once (CTest
    // runs the test programs side by side); a start that is refused is tried again, a few
    // times, before the run counts as not started.
    BOOL started = FALSE;
    DWORD refusal = 0;
    // At most five tries with four pauses of 200 ms, so a start that keeps being refused costs
    // about 0.8 seconds in pauses.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) ::Sleep(200);
        // CreateProcessW may write into the command line, hence the modifiable buffer. Handle
        // inheritance must be on for the three standard handles to reach the child, and the flag
        // says that the environment block is in wide characters.
        started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                                   &startup, &process);
        // Read at once, before another system call can replace the error code.
        if (!started) refusal = ::GetLastError();
    }
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (given != INVALID_HANDLE_VALUE) ::CloseHandle(given);
    ProgramRun run;
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        // The same status that the POSIX form gives when the program cannot be executed.
        run.status = 127;
        run.err = "CreateProcessW failed: error " + std::to_string(refusal) + "\n";
        return run;
    }
    // Stderr is read on a thread of its own: a child blocked on one full pipe while the parent
    // waits on the other would never end. The two readers fill different members of run, and the
    // join comes before either is used.
    std::thread errors([&] { run.err = slurp(errRead); });
    run.out = slurp(outRead);
    errors.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    // Codes above the range of int turn negative: an access violation, 0xC0000005, arrives as
    // -1073741819.
    run.status = static_cast<int>(code);
    // The counters can still be read after the process has ended because its handle is open. They
    // are in bytes, so 1048576 becomes 1024 KiB.
    PROCESS_MEMORY_COUNTERS memory{};
    if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        run.peakKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return run;
}

}  // namespace trawlet::testing
