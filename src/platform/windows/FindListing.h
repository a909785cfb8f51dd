#pragma once
// One open directory listing of FindFirstFileA on Windows: the matching entries of one
// folder, read whole through FindFirstFileExW when the listing opens, in the order and by the
// pattern rules that the listings of every system keep (NamePattern), and handed out one by
// one. Owned by the find handle that FindFirstFileA gives out (see FindFile.cpp).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.h"
#include "platform/win32.h"

namespace trawlet::platform::windows {

class FindListing {
public:
    // How the last component of a listing path is taken.
    enum class Last {
        Pattern,  // FindFirstFileA: `*` and `?` are wildcards
        Name,     // trawlet::platform::findByName: one entry by its name
    };

    // How much each entry tells (FindFirstFileExA's levels). Windows gives every entry its
    // sizes, times and bits at either level, so both are the same here.
    enum class Detail { Full, Kinds };

    // Reads the listing for `path` (folder part, separator, last component; `/` and `\` are
    // both separators), given up as `way` says (its parent is never needed: every folder
    // opens by its path). Returns 0 when at least one entry was found, else the code for
    // GetLastError.
    DWORD open(std::string_view path, Last last = Last::Pattern, Detail detail = Detail::Full,
               const ListingWay& way = {});

    // Fills `data` with the next entry and moves past it; false at the end. With
    // `regularByListing`, sets it false: a file's open looks at it anyway.
    bool next(WIN32_FIND_DATAA& data, bool* regularByListing = nullptr);
    // The listing's folder as Folders.h holds it: none, every file opening by its path.
    std::shared_ptr<const HeldFolder> held() const { return nullptr; }

private:
    struct Entry {
        std::uint64_t sortKey;
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint32_t upperOffset;  // in m_upper: the name upper-cased by the system's rule
        std::uint32_t upperLength;
        DWORD attributes;
        std::uint64_t size;
        FILETIME created, accessed, written;
    };

    // Adds one entry as the system listed it, in the folder `folder` (its wide path, ending
    // in a separator or a drive's colon, or empty for the current folder).
    void add(const WIN32_FIND_DATAW& found, const std::wstring& folder);
    DWORD openOne(const std::wstring& folder, std::wstring_view name);
    std::string_view nameOf(const Entry& entry) const {
        return std::string_view(m_names).substr(entry.nameOffset, entry.nameLength);
    }

    std::wstring_view upperOf(const Entry& entry) const {
        return std::wstring_view(m_upper).substr(entry.upperOffset, entry.upperLength);
    }

    std::string m_names;
    std::wstring m_upper;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

}  // namespace trawlet::platform::windows
