/*
 * Checks a run's two inputs before it starts, touching no file.
 */
#include "search/Refusal.h"

#include "search/FolderValue.h"

namespace trawlet::search {

// The text is not trimmed: a single space passes.
std::string_view refusal(std::string_view folderText, std::string_view text) {
    if (folderValue(folderText).empty()) return kNoFolderMessage;
    if (text.empty()) return kNoTextMessage;
    return {};
}

}  // namespace trawlet::search
