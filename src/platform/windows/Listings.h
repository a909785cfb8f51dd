#pragma once
// The listings of FindFirstFileA as the shared FindFile.cpp takes them on Windows:
// FindListing over FindFirstFileExW, owned by the find handles.
#include <memory>
#include <utility>

#include "platform/windows/FindHandles.h"
#include "platform/windows/FindListing.h"

namespace trawlet::platform::listings {

using FindListing = windows::FindListing;

// The find handle that now owns `listing`.
inline HANDLE add(std::unique_ptr<FindListing> listing) {
    return windows::FindHandles::instance().add(std::move(listing));
}
// Runs `use` on the listing behind `handle`; false when it is not a live find handle.
template <typename Use>
bool with(HANDLE handle, Use&& use) {
    return windows::FindHandles::instance().with(handle, std::forward<Use>(use));
}
inline bool remove(HANDLE handle) { return windows::FindHandles::instance().remove(handle); }

}  // namespace trawlet::platform::listings
