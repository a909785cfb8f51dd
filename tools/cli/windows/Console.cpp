#include "Console.h"

#include <algorithm>
#include <string>

#include "platform/win32.h"
#include "platform/windows/WideText.h"

namespace trawlet::cli {

namespace {

bool isConsole(HANDLE stream) {
    DWORD mode;
    // GetConsoleMode succeeds only on console handles, so a redirected file or pipe yields false.
    return stream != INVALID_HANDLE_VALUE && stream && ::GetConsoleMode(stream, &mode);
}

// A console shows UTF-16 whatever its code page; text that is no UTF-8 goes as its bytes.
bool writeConsole(HANDLE console, std::string_view text) {
    std::wstring wide;
    if (!trawlet::platform::windows::widen(text, wide)) return false;
    std::wstring_view left = wide;
    while (!left.empty()) {
        DWORD wrote = 0;
        // Long text goes in pieces: 40000 units are offered as 16384, 16384 and 7232 if each call
        // takes all it is given.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left.size(), 16384));
        if (!::WriteConsoleW(console, left.data(), chunk, &wrote, nullptr) || wrote == 0)
            return false;
        left.remove_prefix(wrote);
    }
    return true;
}

// Colour escapes reach a console as text unless it is told to take them as commands, which
// consoles since Windows 10 can be; once per console handle, at its first escape.
bool takesEscapes(HANDLE console) {
    static HANDLE asked = nullptr;
    static bool takes = false;
    if (console != asked) {
        asked = console;
        DWORD mode = 0;
        takes = ::GetConsoleMode(console, &mode) &&
                ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
                 ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
    }
    return takes;
}

// The text without its escape sequences (ESC [ parameters, then a final letter), for a
// console that shows them as characters.
std::string withoutEscapes(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\33' || i + 1 >= text.size() || text[i + 1] != '[') {
            plain.push_back(text[i]);
            continue;
        }
        i += 2;
        while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
    }
    return plain;
}

// A console's text as it should show: escapes kept where the console takes them.
bool writeToConsole(HANDLE console, std::string_view text) {
    if (text.find('\33') == std::string_view::npos || takesEscapes(console))
        return writeConsole(console, text);
    return writeConsole(console, withoutEscapes(text));
}

bool writeBytes(HANDLE stream, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // The cap is applied before the cast, because a size of 4 GiB would become 0 in a 32-bit
        // DWORD.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(stream, bytes.data(), chunk, &wrote, nullptr)) return false;
        bytes.remove_prefix(wrote);
    }
    return true;
}

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // and the LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text)
        message = trawlet::platform::windows::narrow(std::wstring_view(text, length));
    if (text) ::LocalFree(text);
    // System texts end in a full stop and CR LF, which would break the one-line message built
    // around them.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace

std::vector<std::string> processArguments(int, char**) {
    // The arguments as typed, in UTF-16: the narrow argv went through the ANSI code page.
    std::vector<std::string> arguments;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments.push_back(trawlet::platform::windows::narrow(wide[i]));
        ::LocalFree(wide);
    }
    return arguments;
}

bool stdoutIsTerminal() { return isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }

bool writeOut(std::string_view bytes, OutputFailure& failure) {
    // The handle itself, never the C library's stream: nothing turns LF into CR LF.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(out) && writeToConsole(out, bytes)) return true;
    if (writeBytes(out, bytes)) return true;
    const DWORD error = ::GetLastError();
    // Every way a pipe says that nobody reads it: its reader closed it (ERROR_NO_DATA,
    // ERROR_BROKEN_PIPE), or a named pipe's server let go of it (ERROR_PIPE_NOT_CONNECTED),
    // which is also what Wine says for a Unix pipe whose reader has gone, as after `| head`.
    failure.closed =
        error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    failure.reason = systemMessage(error);
    return false;
}

void writeMessage(std::string_view line) {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(err)) {
        std::string text(line);
        text += '\n';
        if (writeConsole(err, text)) return;
    }
    std::string text(line);
    text += '\n';
    writeBytes(err, text);
}

}  // namespace trawlet::cli
