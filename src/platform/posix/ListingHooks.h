#pragma once
// What tests set in the posix listings, which they cannot bring about from outside: the
// rules by which a listing takes the entries of the read before it, and a hook called while
// a large folder is being read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace trawlet::platform::posix {

// When a listing may take the entries of the one before it instead of reading the folder.
// The directory must be the same one with the same change times, size and link count,
// and those times must lie at least `settled` before that earlier read began: a change in
// the same clock tick as the read would leave the times as they were, so a folder changed
// just before cannot vouch for itself. `maxAge` bounds how old the kept entries may be,
// as the sizes and times of the files in them can change without the folder changing.
struct ListingReuse {
    std::chrono::nanoseconds settled = std::chrono::seconds(3);
    std::chrono::nanoseconds maxAge = std::chrono::seconds(1);
};
// For tests, which cannot make a folder old: sets the rules and drops the kept entries.
void setListingReuse(const ListingReuse& rules);
// Listings that took the kept entries, since the process started.
std::uint64_t reusedListings();

// For tests, which need to act while a large folder is being read: called on the listing's
// thread after each batch of entries it read (a few hundred to a thousand), with the
// listing's folder, the count read so far and the listing's cancel token (ListingWay).
// Null (the default) for none.
using ListingProgressHook = std::function<void(std::string_view folder, std::size_t entries,
                                               const std::atomic<bool>* cancel)>;
void setListingProgress(ListingProgressHook progress);
// The hook for one listing to call; empty, and no lock taken, when there is none.
ListingProgressHook listingProgress();

}  // namespace trawlet::platform::posix
