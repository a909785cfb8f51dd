#include "search/FolderValue.h"

#include "platform/win32.h"

namespace trawlet::search {

std::string folderValue(std::string_view editText) {
    // The path's root part (the system tells how long it is: on Linux what comes before the
    // first separator, on Windows also a network path's server and share, or a verbatim
    // path's drive) stays as typed. Every component after it is looked up front to back in the
    // folder above it as found so far (stored names where they were found, typed ones where not),
    // so that a wrong letter case in a middle component is corrected too and the components below
    // it are still found. A component that is not found becomes empty but keeps its separator.
    std::size_t cut = platform::rootLength(editText);
    std::string value(editText.substr(0, cut));
    std::string lookedUp = value;
    platform::WIN32_FIND_DATAA entry;
    while (cut < editText.size()) {
        std::size_t end = cut + 1;
        while (end < editText.size() && !platform::isSeparator(editText[end])) ++end;
        const std::string_view typed = editText.substr(cut + 1, end - cut - 1);
        const std::size_t parent = lookedUp.size();
        lookedUp.append(1, platform::kPathSeparator).append(typed);
        value += platform::kPathSeparator;
        if (platform::findByName(lookedUp.c_str(), entry)) {
            const char* stored = entry.cFileName[0] ? entry.cFileName : entry.cAlternateFileName;
            value += stored;
            lookedUp.resize(parent + 1);
            lookedUp += stored;
        }
        cut = end;
    }
    return value;
}

}  // namespace trawlet::search
