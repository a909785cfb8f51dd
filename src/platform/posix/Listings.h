#pragma once
// The listings of FindFirstFileA as the shared FindFile.cpp takes them on POSIX: FindListing
// over the folder's descriptor, in the slots of the handle table.
#include <memory>
#include <utility>

#include "platform/posix/FindListing.h"
#include "platform/posix/HandleTable.h"

namespace trawlet::platform::listings {

using FindListing = posix::FindListing;

// The find handle that now owns `listing`; nullptr when no slot is free.
inline HANDLE add(std::unique_ptr<FindListing> listing) {
    return posix::HandleTable::instance().addListing(std::move(listing));
}
// Runs `use` on the listing behind `handle`; false when it is not a live find handle.
template <typename Use>
bool with(HANDLE handle, Use&& use) {
    return posix::HandleTable::instance().withListing(handle, std::forward<Use>(use));
}
inline bool remove(HANDLE handle) {
    return posix::HandleTable::instance().removeListing(handle) != nullptr;
}

}  // namespace trawlet::platform::listings
