#pragma once
#include <string>
#include <string_view>

#include "platform/win32.h"

namespace trawlet::search {

// The attribute bits each pass of the walk asks for: the file pass takes hidden files too,
// the folder pass takes directories; neither takes system entries.
inline constexpr DWORD kFilePassAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
inline constexpr DWORD kFolderPassAttributes = FILE_ATTRIBUTE_DIRECTORY;

// The name part of a mask, which the levels below the top list with: what follows its last
// folder delimiter, or all of it.
std::string_view namePart(std::string_view mask);

// Whether the folder of `path` itself has an entry of exactly the name `name` that ends
// `path`, of a kind that a file pass takes. A mask's folder part picks where the top of a
// walk lists, but what it lists there is searched as the top's own file of that name: one
// that the top does not have (or has as a folder, a link to one or a device) is passed over.
bool listedAsFile(const std::string& path, std::string_view name);

// Whether a listing that asks for the attribute bits `requested` hands out this entry:
// hidden, system, volume and directory entries are passed over unless it asks for that kind.
bool listingTakes(const platform::WIN32_FIND_DATAA& entry, DWORD requested);

}  // namespace trawlet::search
