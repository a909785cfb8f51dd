#include "search/Listing.h"

namespace trawlet::search {

namespace {

// The kinds of entry a listing passes over unless it asks for them.
constexpr DWORD kFilteredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_VOLUME | FILE_ATTRIBUTE_DIRECTORY;

}  // namespace

Listing::Listing(const std::string& pattern, DWORD requested) : m_requested(requested) {
    // The walk needs only each entry's kind, never its read-only bit, size or times: the
    // basic level spares a look at every file where the system would need one.
    m_handle =
        platform::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &m_entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    m_pending = m_handle != INVALID_HANDLE_VALUE;
}

bool Listing::fetch() {
    for (;;) {
        if (!m_pending) {
            if (m_ended || m_handle == INVALID_HANDLE_VALUE ||
                !platform::FindNextFileA(m_handle, &m_entry)) {
                m_ended = true;
                return false;
            }
            m_pending = true;
        }
        if (passes(m_entry, m_requested)) return true;
        m_pending = false;
    }
}

const platform::WIN32_FIND_DATAA* Listing::next() {
    if (!fetch()) {
        close();
        return nullptr;
    }
    m_pending = false;
    return &m_entry;
}

const platform::WIN32_FIND_DATAA* Listing::peek() { return fetch() ? &m_entry : nullptr; }

std::string_view namePart(std::string_view mask) {
    for (std::size_t i = mask.size(); i > 0; --i)
        if (platform::isFolderDelimiter(mask[i - 1])) return mask.substr(i);
    return mask;
}

bool listedAsFile(const std::string& path, std::string_view name) {
    platform::WIN32_FIND_DATAA entry;
    // The look-up may find a name that differs in letter case only, which is another file
    // where names keep their case.
    return platform::findByName(path.c_str(), entry) && name == entry.cFileName &&
           Listing::passes(entry, kFilePassAttributes);
}

bool Listing::passes(const platform::WIN32_FIND_DATAA& entry, DWORD requested) {
    return (entry.dwFileAttributes & kFilteredAttributes & ~requested) == 0;
}

void Listing::close() {
    if (m_handle != INVALID_HANDLE_VALUE) platform::FindClose(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_pending = false;
    m_ended = true;
}

}  // namespace trawlet::search
