#pragma once
// One open directory listing of FindFirstFileA: the matching entries of one folder, read
// whole when the listing opens, sorted in listing order and handed out one by one. Owned by
// HandleTable under its find handle. The folder's descriptor stays kept while the listing
// is open (see KeptFolder): the listing's files and sub-folders are opened relative to it.
//
// A walk lists every folder twice in a row (its files, then its sub-folders), so the
// entries of the last folder read whole are kept as a shared, unchangeable snapshot, and
// the next listing of the same folder takes them instead of reading the folder again
// when the directory is provably unchanged (see ListingReuse) and they hold the detail
// that listing gives.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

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

class KeptFolder;

class FindListing {
public:
    // How the last component of a listing path is taken. Every other component is a name.
    enum class Last {
        Pattern,  // FindFirstFileA: `*` and `?` are wildcards
        Name,     // trawlet::platform::findByName: the one entry of that name, `*` and `?` as bytes
    };
    // How much each entry tells (see FindFirstFileExA's levels).
    enum class Detail {
        Full,   // FindExInfoStandard: every attribute bit, sizes and times
        Kinds,  // FindExInfoBasic: the bits of the entry's kind only; no read-only bit,
                // sizes or times, so that a regular file needs no look of its own
    };

    FindListing();
    ~FindListing();
    FindListing(const FindListing&) = delete;
    FindListing& operator=(const FindListing&) = delete;

    // Reads the listing for `path` (folder part, separator, last component). Returns 0
    // when at least one entry was found, else the code for GetLastError.
    DWORD open(std::string_view path, Last last = Last::Pattern, Detail detail = Detail::Full);

    bool atEnd() const { return m_next >= count(); }
    // Fills `data` with the next entry and moves past it; false at the end.
    bool next(WIN32_FIND_DATAA& data);

    struct Entry {
        std::uint64_t sortKey;  // the name's first bytes in listing order, see Snapshot::sort
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        DWORD attributes;
        std::uint64_t size;
        std::uint64_t writeTime;  // FILETIME ticks
        std::uint64_t accessTime;
        std::uint64_t changeTime;
    };
    struct Snapshot;

private:
    std::size_t count() const;

    std::shared_ptr<const Snapshot> m_snapshot;
    // The snapshot's entries that match the pattern, by index; unused when all match.
    std::vector<std::uint32_t> m_selected;
    bool m_all = false;
    Detail m_detail = Detail::Full;
    std::size_t m_next = 0;
    std::shared_ptr<KeptFolder> m_folder;  // this listing's folder, while the listing is open
};

}  // namespace trawlet::platform::posix
