// trawlet-cli: the window's search without the window, for pipelines, editors and scripts.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#include "CliHost.h"
#include "Console.h"
#include "Messages.h"
#include "RowPrinter.h"
#include "platform/Folders.h"
#include "platform/win32.h"
#include "search/EInOutError.h"
#include "search/FolderValue.h"
#include "search/Refusal.h"
#include "search/Search.h"

using namespace trawlet;
using namespace trawlet::cli;

namespace {

constexpr int kFailed = 2;

// Help and version go to stdout; a failed write there is an error like any other.
int printAndExit(const char* text) {
    OutputFailure failure;
    return writeOut(text, failure) ? 0 : kFailed;
}

// As grep decides it: colour on a terminal that is not a dumb one.
bool colorOn(ColorWhen when) {
    if (when != ColorWhen::Auto) return when == ColorWhen::Always;
    const char* term = std::getenv("TERM");
    return term && std::strcmp(term, "dumb") != 0 && stdoutIsTerminal();
}

// The first separator at or after `from` (either of them where a system has two), or npos.
std::size_t separatorFrom(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (platform::isSeparator(text[i])) return i;
    return std::string_view::npos;
}

// True when the folder value lost a component that FOLDER names, because the file system
// has no such entry. Both texts have their separators in the same places; what stands
// before the first one is kept as typed.
bool lostAComponent(std::string_view typed, std::string_view value) {
    std::size_t t = separatorFrom(typed, 0), v = separatorFrom(value, 0);
    while (t != std::string_view::npos && v != std::string_view::npos) {
        const std::size_t tEnd = std::min(separatorFrom(typed, t + 1), typed.size());
        const std::size_t vEnd = std::min(separatorFrom(value, v + 1), value.size());
        if (tEnd > t + 1 && vEnd == v + 1) return true;
        t = tEnd < typed.size() ? tEnd : std::string_view::npos;
        v = vEnd < value.size() ? vEnd : std::string_view::npos;
    }
    return false;
}

// Why FOLDER cannot be searched, else empty. The window searches what is left of a folder
// that lost components; here a typing error must never widen the search to a parent
// folder, so only an existing folder is searched, as grep refuses a missing file.
std::string folderRefusal(std::string_view typed, const std::string& value) {
    if (lostAComponent(typed, value)) return "No such folder";
    std::string everything = value;
    if (everything.empty() || !platform::isSeparator(everything.back()))
        everything += platform::kPathSeparator;
    everything += '*';
    platform::WIN32_FIND_DATAA entry;
    const HANDLE listing = platform::FindFirstFileA(everything.c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        platform::FindClose(listing);
        return {};
    }
    const DWORD error = platform::GetLastError();
    if (error == ERROR_ACCESS_DENIED) return "Permission denied";
    // What a file in the folder's place gives differs between the systems; a dangling link
    // is no folder that exists.
    const bool found = platform::findByName(value.c_str(), entry);
    if (!found || error == ERROR_FILE_NOT_FOUND) return "No such folder";
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "Not a folder";
    return search::EInOutError::messageFor(error);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: a table grown under the readers costs each of them a wait.
    platform::reserveDescriptorTable();
    // The arguments in UTF-8 on every system, as getopt takes them.
    std::vector<std::string> texts = processArguments(argc, argv);
    std::vector<char*> utf8;
    for (std::string& text : texts) utf8.push_back(text.data());
    utf8.push_back(nullptr);
    const ParsedCommandLine parsed = parseArguments(static_cast<int>(texts.size()), utf8.data());
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help: return printAndExit(kUsage);
    case ParsedCommandLine::Action::Version: return printAndExit(kVersionLine);
    case ParsedCommandLine::Action::Wrong: message(parsed.message); return kFailed;
    case ParsedCommandLine::Action::Run: break;
    }
    const Arguments& arguments = parsed.arguments;

    // The window's refusals, checked before any file is touched.
    if (const std::string_view refused = search::refusal(arguments.folder, arguments.text);
        !refused.empty()) {
        message(refused);
        return kFailed;
    }
    if (const std::string refused =
            folderRefusal(arguments.folder, search::folderValue(arguments.folder));
        !refused.empty()) {
        message(arguments.folder + ": " + refused);
        return kFailed;
    }

    const RowStyle style{.format = arguments.format,
                         .nullAfterPath = arguments.nullAfterPath,
                         .color = colorOn(arguments.color)};
    // At a terminal someone watches the rows arrive; everywhere else they go out in bulk.
    RowPrinter printer(style, stdoutIsTerminal());
    CliHost host(arguments, style.color, printer);
    // No event loop to serve.
    const search::RunOptions options{.turns = search::TurnPolicy::Never,
                                     .threads = arguments.threads};
    try {
        try {
            search::runSearch(host, arguments.folder, arguments.mask, options);
        } catch (const OutputError&) {
            throw;
        } catch (...) {
            printer.flush();  // the rows found before the failure stay printed
            throw;
        }
        printer.flush();
    } catch (const OutputError& e) {
        if (!e.failure().closed) message("cannot write the results: " + e.failure().reason);
        return kFailed;
    } catch (const std::exception& e) {
        // A file that cannot be read: the error box's text, behind the file's name.
        if (const auto* failure = dynamic_cast<const search::EInOutError*>(&e))
            message(failure->file() + ": " + search::errorBoxText(e.what()));
        else
            message(search::errorBoxText(e.what()));
        return kFailed;
    }
    return host.rows() > 0 ? 0 : 1;
}
