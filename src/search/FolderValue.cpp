/*
 * Walks a path from its last separator back to its first, swapping each component for its stored
 * name.
 */
#include "search/FolderValue.h"

#include "platform/win32.h"

namespace trawlet::search {

namespace {

std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (platform::isSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

}  // namespace

std::string folderValue(std::string_view editText) {
    std::string rest(editText);
    std::string stored;
    platform::WIN32_FIND_DATAA entry;
    for (std::size_t cut; (cut = lastSeparator(rest)) != std::string::npos;) {
        // Stays empty when the lookup fails, so only the separator goes in.
        std::string name;
        if (platform::findByName(rest.c_str(), entry))
            name = entry.cFileName[0] ? entry.cFileName : entry.cAlternateFileName;
        stored.insert(0, name);
        stored.insert(stored.begin(), platform::kPathSeparator);
        rest.resize(cut);
    }
    // No separator is left in rest here: a leading "C:" stays as typed.
    return rest + stored;
}

}  // namespace trawlet::search
