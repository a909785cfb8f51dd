#include "search/ReferenceWalk.h"

#include <optional>

#include "platform/win32.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/FolderValue.h"
#include "search/LineByLineScan.h"
#include "search/Listing.h"
#include "search/SearchedFile.h"

namespace trawlet::testing {

using search::DecodedText;
using search::EInOutError;
using search::FileEncoding;
using search::kFilePassAttributes;
using search::kFolderPassAttributes;
using search::SearchedFile;

namespace {

// One open directory listing of the reference walk, by the system's own calls
// (FindFirstFileExA at the basic level, with a pattern: each entry tells its kind, not its
// size or times), handing out the entries that pass the walk's filter (listingTakes).
// Closed when next() finds no more, by close() or when it goes out of scope, whichever comes
// first.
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
        if (search::listingTakes(m_entry, m_requested)) return true;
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

void Listing::close() {
    if (m_handle != INVALID_HANDLE_VALUE) platform::FindClose(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_pending = false;
    m_ended = true;
}

// The sub-folder that the folder pass walks next in `listing`, left there for next() to
// take; nullptr when none is left.
const platform::WIN32_FIND_DATAA* upcomingSubfolder(Listing& listing) {
    while (const platform::WIN32_FIND_DATAA* entry = listing.peek()) {
        if ((entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry->cFileName[0] != '.')
            return entry;
        listing.next();
    }
    return nullptr;
}

// The deepest levels keep their listings whatever follows. The layer opens a folder relative
// to its parent's open listing (never following a link, never by a path that may be too long
// for the system), and a parent whose descriptor it has let go again from the grandparent's;
// the third is kept in reserve.
constexpr std::size_t kLevelsKept = 3;

}  // namespace

// A folder on the way down from the top whose sub-folders are being walked: where its name
// ends in the walk's path, and its sub-folder listing, which holds the position in it.
struct ReferenceWalk::Level {
    std::size_t pathLength;  // of its path, with the separator after it
    // Null once let go: it has no sub-folder left to walk, and none of the folders below it
    // needs it to be opened.
    std::unique_ptr<Listing> folders;
};

void ReferenceWalk::findfiles(const std::string& folderText, std::string_view mask) {
    std::string path = folderText;
    if (path.empty() || !platform::isSeparator(path.back())) path += platform::kPathSeparator;
    const std::string_view deeperMask = search::namePart(mask);
    if (!walkFiles(path, mask, deeperMask.size() != mask.size())) return;

    // The recursive walk, with its frames on the heap: each level is a folder whose
    // sub-folders are being walked, the deepest last.
    std::vector<Level> levels;
    levels.push_back({path.size(), std::make_unique<Listing>(path + "*.*", kFolderPassAttributes)});
    while (!levels.empty()) {
        Level& level = levels.back();
        const platform::WIN32_FIND_DATAA* entry =
            level.folders ? upcomingSubfolder(*level.folders) : nullptr;
        if (!entry) {
            levels.pop_back();
            continue;
        }
        path.resize(level.pathLength);
        path.append(entry->cFileName) += platform::kPathSeparator;
        level.folders->next();
        // Whether this level has more to walk is known before going down, so that the
        // levels above it can be let go.
        upcomingSubfolder(*level.folders);
        letGo(levels);
        if (walkFiles(path, deeperMask, false))
            levels.push_back(
                {path.size(), std::make_unique<Listing>(path + "*.*", kFolderPassAttributes)});
    }
}

bool ReferenceWalk::walkFiles(const std::string& folder, std::string_view mask, bool elsewhere) {
    if (m_host.stopRequested()) return false;
    {
        Listing files(folder + std::string(mask), kFilePassAttributes);
        while (const platform::WIN32_FIND_DATAA* entry = files.next()) {
            m_file.assign(folder).append(entry->cFileName);
            // The walked folder's own file of that name, where it has one (see listedAsFile).
            if (elsewhere && !search::listedAsFile(m_file, entry->cFileName)) continue;
            findtext(m_file);
            m_status.assign("Prohledávaný soubor: ").append(m_file);
            m_host.setStatus(m_status);
            m_host.turn();
            if (m_host.stopRequested()) return false;
        }
    }
    return m_host.searchSubfolders();
}

void ReferenceWalk::letGo(std::vector<Level>& levels) {
    // From the deepest level up. A level with a sub-folder left keeps its listing, and so
    // does every level above it: by the time that sub-folder is walked, the layer may have
    // let the level's descriptor go, and opens it again from the levels above. Where a level
    // was let go before, those above it were settled then.
    for (std::size_t i = levels.size(); i-- > 0;) {
        Level& level = levels[i];
        if (!level.folders || upcomingSubfolder(*level.folders)) return;
        if (i + kLevelsKept < levels.size()) level.folders.reset();
    }
}

void ReferenceWalk::findtext(const std::string& path) {
    std::string text = m_host.searchText();
    const FileEncoding encoding = m_host.textEncoding();
    if (m_host.stopRequested()) return;
    try {
        SearchedFile file(path);
        std::optional<DecodedText> decoded;
        io::ByteSource& source = textOf(file, encoding, decoded);
        // What is no longer a regular file is passed over as the walk passes over FIFOs and
        // devices; what the host refuses (its own output) is passed over too.
        if (file.regular() && m_host.acceptFile(path, file))
            scanLineByLine(source, m_host, path, std::move(text), decoded.has_value());
        file.close();
    } catch (EInOutError& failure) {
        failure.setFile(path);
        throw;
    }
}

void runSearchEveryPoint(search::SearchHost& host, std::string_view folderText,
                         std::string_view mask) {
    host.setStatus("Začínám hledat");
    const std::string folder = search::folderValue(folderText);
    if (!folder.empty()) ReferenceWalk(host).findfiles(folder, mask);
    host.setStatus("Hledání dokončeno");
    if (host.stopRequested()) host.setStatus("Hledání přerušeno");
}

}  // namespace trawlet::testing
