#include "search/FolderChain.h"

#include <string_view>

#include "platform/win32.h"

namespace trawlet::search {

namespace {

// The folder part of `path` as the layer cuts it: everything before its last separator,
// the root kept whole; empty for a bare name.
std::string_view folderPart(std::string_view path) {
    const std::size_t cut = path.rfind(platform::kPathSeparator);
    if (cut == std::string_view::npos) return {};
    return path.substr(0, cut == 0 ? 1 : cut);
}

// A listing of every entry of `folder`, at the walk's level; INVALID_HANDLE_VALUE when it
// cannot be listed.
HANDLE listed(std::string_view folder) {
    std::string pattern(folder);
    if (pattern.back() != platform::kPathSeparator) pattern += platform::kPathSeparator;
    pattern += '*';
    platform::WIN32_FIND_DATAA entry;
    return platform::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &entry,
                                      FindExSearchNameMatch, nullptr, 0);
}

}  // namespace

FolderChain::FolderChain(const std::string& file) {
    // Up from the file's folder to the first that lists by its path: the folders too deep
    // for that fail at once, without a look at their entries.
    std::vector<std::string_view> below;
    for (std::string_view folder = folderPart(file); !folder.empty();) {
        if (HANDLE top = listed(folder); top != INVALID_HANDLE_VALUE) {
            m_listings.push_back(top);
            break;
        }
        below.push_back(folder);
        const std::string_view up = folderPart(folder);
        if (up == folder) break;  // the root
        folder = up;
    }
    if (m_listings.empty()) return;
    // Then down again, each folder within the one above it.
    for (; !below.empty(); below.pop_back()) {
        HANDLE listing = listed(below.back());
        if (listing == INVALID_HANDLE_VALUE) return;
        m_listings.push_back(listing);
    }
}

FolderChain::~FolderChain() {
    for (auto it = m_listings.rbegin(); it != m_listings.rend(); ++it) platform::FindClose(*it);
}

}  // namespace trawlet::search
