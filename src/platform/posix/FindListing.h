#pragma once
// One open directory listing of FindFirstFileA: the matching entries of one folder, read
// whole when the listing opens (compactly, see ListedNames), sorted in listing order and
// handed out one by one. Owned by HandleTable under its find handle. The folder's descriptor stays
// kept while the listing is open (see KeptFolder): the listing's files and sub-folders are opened
// relative to it.
//
// A walk lists every folder twice in a row (its files, then its sub-folders), so the
// entries of the last folder read whole are kept as a shared, unchangeable snapshot, and
// the next listing of the same folder takes them instead of reading the folder again
// when the directory is provably unchanged (see ListingSnapshot.h), or, for a listing that
// reuses its own thread's read (ListingWay::reuseOwnRead), when that thread read them, and
// they hold the detail that listing gives.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Folders.h"
#include "platform/NamePattern.h"
#include "platform/win32.h"

namespace trawlet::platform::posix {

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

    // Reads the listing for `path` (folder part, separator, last component), the folder
    // opened and the reading given up as `way` says. Returns 0 when at least one entry was
    // found, else the code for GetLastError.
    DWORD open(std::string_view path, Last last = Last::Pattern, Detail detail = Detail::Full,
               const ListingWay& way = {});

    bool atEnd() const;
    // Fills `data` with the next entry and moves past it; false at the end. With
    // `regularByListing`, sets it as ListedEntry's field of that name says.
    bool next(WIN32_FIND_DATAA& data, bool* regularByListing = nullptr);
    // The listing's folder, held for other threads; null when none is kept.
    std::shared_ptr<const HeldFolder> held() const;

    struct Snapshot;

private:
    // Moves m_next to the next entry the pattern takes, or to the end.
    void skipUnmatched();

    std::shared_ptr<const Snapshot> m_snapshot;
    std::optional<NamePattern> m_pattern;  // null when every entry matches
    Detail m_detail = Detail::Full;
    std::size_t m_next = 0;  // in the snapshot's order
    const std::atomic<bool>* m_cancel = nullptr;
    std::shared_ptr<KeptFolder> m_folder;  // this listing's folder, while the listing is open
};

}  // namespace trawlet::platform::posix
