#include "search/Listing.h"

namespace trawlet::search {

namespace {

// The kinds of entry a listing passes over unless it asks for them.
constexpr DWORD kFilteredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_VOLUME | FILE_ATTRIBUTE_DIRECTORY;

}  // namespace

std::string_view namePart(std::string_view mask) {
    for (std::size_t i = mask.size(); i > 0; --i)
        if (platform::isFolderDelimiter(mask[i - 1])) return mask.substr(i);
    return mask;
}

bool listedAsFile(const std::string& path, std::string_view name) {
    platform::WIN32_FIND_DATAA entry;
    // The look-up may find a name that differs in letter case only, which is another file
    // where names keep their case.
    return platform::findByName(path.c_str(), entry) && name == entry.cFileName &&
           listingTakes(entry, kFilePassAttributes);
}

bool listingTakes(const platform::WIN32_FIND_DATAA& entry, DWORD requested) {
    return (entry.dwFileAttributes & kFilteredAttributes & ~requested) == 0;
}

}  // namespace trawlet::search
