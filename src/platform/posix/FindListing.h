#pragma once
// One open directory listing of FindFirstFileA: the matching entries of one folder, read
// whole when the listing opens (the directory itself is closed again at once), sorted in
// listing order and handed out one by one. It holds only its own entries: their names in
// one buffer and a fixed-size record each. Owned by HandleTable under its find handle.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

struct stat;

namespace platform::posix {

class FindListing {
public:
    // Reads the listing for `path` (folder part, separator, pattern). Returns 0 when at
    // least one entry was found, else the code for GetLastError.
    DWORD open(std::string_view path);

    bool atEnd() const { return m_next >= m_entries.size(); }
    // Fills `data` with the next entry and moves past it; false at the end.
    bool next(WIN32_FIND_DATAA& data);

private:
    struct Entry {
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        DWORD attributes;
        std::uint64_t size;
        std::uint64_t writeTime;  // FILETIME ticks
        std::uint64_t accessTime;
        std::uint64_t changeTime;
    };
    class DeviceKinds;

    // `name` must be followed by a terminating zero in memory.
    bool addEntry(int folderFd, std::string_view name, unsigned char direntType,
                  const struct stat* known, DeviceKinds& devices);
    void sort();
    std::string_view nameOf(const Entry& entry) const {
        return std::string_view(m_names).substr(entry.nameOffset, entry.nameLength);
    }

    std::string m_names;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

}  // namespace platform::posix
