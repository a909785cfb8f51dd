#include "platform/windows/FindListing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/NamePattern.h"
#include "platform/windows/WideText.h"

namespace trawlet::platform::windows {

namespace {

// Reparse tags the SDK headers may not name.
constexpr DWORD kTagUnixSocket = 0x80000023u;

// A tag of a link: the entry stands for another one (directory links, junctions, symbolic
// links to files). Other tags (cloud placeholders, deduplicated files) are the entry itself.
// A reparse point that comes without its tag (Wine lists the links of its Unix folders so)
// counts as a link.
bool isLinkTag(DWORD tag) { return tag == 0 || (tag & 0x20000000u) != 0; }

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

std::uint64_t sizeOf(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// Names that no entry on Windows can have; the wildcards among them as well where a name is
// looked up.
bool hasIllegalCharacter(std::wstring_view name) {
    return name.find_first_of(L"<>\"|*?") != std::wstring_view::npos;
}

// A name upper-cased as the file system compares names: every letter by the system's own
// simple mapping (one unit for one, whatever the user's language), not ASCII alone, so that
// "KŮŇ*" takes "kůň.txt" and the order of "é", "Éa", "čaj", "Čokoláda" is the system's.
std::wstring upperCased(std::wstring_view name) {
    std::wstring upper(name);
    if (!upper.empty() && ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(),
                                          static_cast<int>(name.size()), upper.data(),
                                          static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0)
        upper = name;
    return upper;
}

std::string upperCased(std::string_view utf8) {
    std::wstring wide;
    if (!widen(utf8, wide)) return std::string(utf8);
    return narrow(upperCased(wide));
}

// The first four units of an upper-cased name as a number: names whose keys differ are
// listed in the order of their keys. "." and ".." take the two below every name's.
std::uint64_t sortKeyOf(std::string_view name, std::wstring_view upper) {
    if (name == ".") return 0;
    if (name == "..") return 1;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 4; ++i)
        key = key << 16 | (i < upper.size() ? static_cast<char16_t>(upper[i]) : 0);
    return key;
}

}  // namespace

DWORD FindListing::open(std::string_view path, Last last, Detail, const ListingWay& way) {
    m_names.clear();
    m_upper.clear();
    m_entries.clear();
    m_next = 0;

    std::size_t cut = path.size();
    while (cut > 0 && !isFolderDelimiter(path[cut - 1])) --cut;
    const std::string_view pattern = path.substr(cut);
    if (pattern.empty()) return ERROR_FILE_NOT_FOUND;
    // The folder with its separator (or a drive's colon), empty for the current folder.
    std::wstring folder;
    if (!widen(path.substr(0, cut), folder)) return ERROR_INVALID_NAME;
    for (wchar_t& c : folder)
        if (c == L'/') c = L'\\';

    // Names and pattern meet upper-cased by the system's rule, where NamePattern's own
    // letter case rule (ASCII) has nothing left to do.
    const std::string upperPattern = upperCased(pattern);
    const NamePattern names =
        last == Last::Name ? NamePattern::exactName(upperPattern) : NamePattern(upperPattern);
    if (!names.hasWildcards() && !isDotName(pattern)) {
        std::wstring name;
        if (!widen(pattern, name) || hasIllegalCharacter(name)) return ERROR_INVALID_NAME;
        return openOne(folder, name);
    }

    // Every entry is read and looked at: the pattern is matched by our rules, not by the
    // system's, which would also match through short names.
    std::wstring search = folder + L"*";
    toVerbatimPath(search);
    WIN32_FIND_DATAW found;
    const HANDLE find =
        ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                           FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A file where the folder should be.
        return error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error;
    }
    // An entry that fails to come is the end of what can be listed; the rest is listed.
    bool givenUp = false;
    do {
        add(found, folder);
        givenUp = way.cancel && (m_entries.size() & 1023) == 0 && way.cancel->load();
    } while (!givenUp && ::FindNextFileW(find, &found));
    ::FindClose(find);
    if (givenUp) {
        m_entries.clear();
        m_names.clear();
        return ERROR_OPERATION_ABORTED;
    }

    for (Entry& entry : m_entries) entry.sortKey = sortKeyOf(nameOf(entry), upperOf(entry));
    // As the file system orders its names: upper-cased, unit by unit; names equal so by
    // their exact bytes.
    std::sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.sortKey != b.sortKey) return a.sortKey < b.sortKey;
        const std::wstring_view x = upperOf(a), y = upperOf(b);
        if (x != y)
            return std::lexicographical_compare(
                x.begin(), x.end(), y.begin(), y.end(),
                [](wchar_t p, wchar_t q) { return char16_t(p) < char16_t(q); });
        return nameOf(a) < nameOf(b);
    });
    if (!names.matchesEverything()) {
        std::erase_if(m_entries,
                      [&](const Entry& entry) { return !names.matches(narrow(upperOf(entry))); });
    }
    return m_entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

DWORD FindListing::openOne(const std::wstring& folder, std::wstring_view name) {
    // The system finds the entry as its file system compares names (its letter case rules,
    // and a short 8.3 name standing for its long one), and gives the stored name.
    std::wstring search = folder;
    search.append(name);
    toVerbatimPath(search);
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error;
    }
    ::FindClose(find);
    add(found, folder);
    return m_entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

void FindListing::add(const WIN32_FIND_DATAW& found, const std::wstring& folder) {
    const std::string name = narrow(found.cFileName);
    if (name.empty() || name.size() >= kMaxNameBytes) return;
    DWORD attributes = found.dwFileAttributes;
    std::uint64_t size = sizeOf(found.nFileSizeHigh, found.nFileSizeLow);
    const DWORD tag = found.dwReserved0;  // the reparse tag, for a reparse point
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A directory link or a junction is never walked, as links to folders are not on
            // other systems, so that link loops cannot happen.
            if (isLinkTag(tag)) attributes |= FILE_ATTRIBUTE_SYSTEM;
        } else if (isLinkTag(tag)) {
            // A link to a file is that file; a dangling one, or one to a folder, is passed over.
            std::wstring path = folder + found.cFileName;
            toVerbatimPath(path);
            const HANDLE target = ::CreateFileW(
                path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            BY_HANDLE_FILE_INFORMATION info;
            const bool known =
                target != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(target, &info);
            if (target != INVALID_HANDLE_VALUE) ::CloseHandle(target);
            if (known && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                attributes = info.dwFileAttributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT};
                size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
            } else {
                attributes |= FILE_ATTRIBUTE_SYSTEM;
            }
        } else if (tag == kTagUnixSocket) {
            attributes |= FILE_ATTRIBUTE_SYSTEM;  // reading it would block
        }
    }

    Entry entry{};
    entry.attributes = attributes;
    entry.size = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : size;
    entry.created = found.ftCreationTime;
    entry.accessed = found.ftLastAccessTime;
    entry.written = found.ftLastWriteTime;
    entry.nameOffset = static_cast<std::uint32_t>(m_names.size());
    entry.nameLength = static_cast<std::uint32_t>(name.size());
    m_names.append(name);
    const std::wstring upper = upperCased(std::wstring_view(found.cFileName));
    entry.upperOffset = static_cast<std::uint32_t>(m_upper.size());
    entry.upperLength = static_cast<std::uint32_t>(upper.size());
    m_upper.append(upper);
    m_entries.push_back(entry);
}

bool FindListing::next(WIN32_FIND_DATAA& data, bool* regularByListing) {
    if (m_next >= m_entries.size()) return false;
    // Windows tells a file's kind at every level, so its open needs no word from here.
    if (regularByListing) *regularByListing = false;
    const Entry& entry = m_entries[m_next++];
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = entry.attributes;
    data.ftCreationTime = entry.created;
    data.ftLastAccessTime = entry.accessed;
    data.ftLastWriteTime = entry.written;
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    const std::string_view name = nameOf(entry);
    std::memcpy(data.cFileName, name.data(), name.size());
    return true;
}

}  // namespace trawlet::platform::windows
