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

// One open directory listing of the walk (FindFirstFileExA at the basic level, with a
// pattern: each entry tells its kind, not its size or times), handing out the entries that
// pass its filter: hidden, system, volume and directory entries are passed over unless the
// listing asks for that kind. Closed when next() finds no more, by close() or when it goes
// out of scope, whichever comes first.
class Listing {
public:
    // `pattern` is a folder and a name pattern; `requested` the attribute bits of the kinds
    // of entry that this listing takes although the filter would pass over them.
    Listing(const std::string& pattern, DWORD requested);
    ~Listing() { close(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The next entry that passes the filter, valid until the next call; nullptr when the
    // listing has no more (or could not be opened: a missing folder lists nothing).
    const platform::WIN32_FIND_DATAA* next();
    // The entry that next() hands out next, without handing it out; valid until next() or
    // close(). nullptr when none is left, and then, unlike next(), the listing stays open:
    // its folder stays the one the layer opens that folder's entries from.
    const platform::WIN32_FIND_DATAA* peek();
    void close();

    // Whether a listing that asks for `requested` hands out this entry.
    static bool passes(const platform::WIN32_FIND_DATAA& entry, DWORD requested);

private:
    // Leaves the next entry that passes the filter in m_entry, not yet handed out; false
    // when none is left.
    bool fetch();

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    platform::WIN32_FIND_DATAA m_entry{};
    DWORD m_requested;
    bool m_pending = false;  // m_entry holds an entry not yet handed out
    bool m_ended = false;    // the system said there are no more
};

}  // namespace trawlet::search
