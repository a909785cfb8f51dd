#include "search/FolderValue.h"

#include "platform/win32.h"

namespace trawlet::search {

std::string folderValue(std::string_view editText) {
    std::string rest(editText);
    std::string stored;
    WIN32_FIND_DATAA entry;
    for (std::size_t cut; (cut = rest.rfind(platform::kPathSeparator)) != std::string::npos;) {
        std::string name;
        if (platform::findByName(rest.c_str(), entry))
            name = entry.cFileName[0] ? entry.cFileName : entry.cAlternateFileName;
        stored.insert(0, name);
        stored.insert(stored.begin(), platform::kPathSeparator);
        rest.resize(cut);
    }
    return rest + stored;
}

}  // namespace trawlet::search
