#include "search/Search.h"

#include <cstring>

#include "platform/win32.h"
#include "search/BlockScanner.h"
#include "search/EInOutError.h"
#include "search/LineMatch.h"
#include "search/LineReader.h"
#include "search/ReadAhead.h"
#include "search/SearchedFile.h"

namespace trawlet::search {

namespace {

constexpr DWORD kFilePassAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kFolderPassAttributes = FILE_ATTRIBUTE_DIRECTORY;
// The bits that exclude an entry unless the pass asks for them.
constexpr DWORD kFilteredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_VOLUME | FILE_ATTRIBUTE_DIRECTORY;

// One open directory listing; closed when it goes out of scope, whichever way.
class Listing {
public:
    Listing(const std::string& pattern, DWORD requested) : m_requested(requested) {
        m_handle = FindFirstFileA(pattern.c_str(), &m_entry);
        m_pending = m_handle != INVALID_HANDLE_VALUE;
    }
    ~Listing() { close(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The next entry that passes the filter, or nullptr when the listing has no more.
    const WIN32_FIND_DATAA* next() {
        for (;;) {
            if (!m_pending) {
                if (m_handle == INVALID_HANDLE_VALUE || !FindNextFileA(m_handle, &m_entry)) {
                    close();
                    return nullptr;
                }
            }
            m_pending = false;
            if ((m_entry.dwFileAttributes & kFilteredAttributes & ~m_requested) == 0)
                return &m_entry;
        }
    }
    void close() {
        if (m_handle != INVALID_HANDLE_VALUE) FindClose(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        m_pending = false;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA m_entry{};
    DWORD m_requested;
    bool m_pending = false;
};

std::string_view namePart(std::string_view mask) {
    for (std::size_t i = mask.size(); i > 0; --i)
        if (platform::isFolderDelimiter(mask[i - 1])) return mask.substr(i);
    return mask;
}

// The state of one run that outlives a file: the turn clock and the scanner's buffers.
class Walker {
public:
    Walker(SearchHost& host, const RunOptions& options)
        : m_host(host), m_clock(options.turnInterval) {}

    void findfiles(const std::string& folderText, std::string_view mask) {
        std::string folder = folderText;
        if (folder.empty() || folder.back() != platform::kPathSeparator)
            folder += platform::kPathSeparator;
        const std::string_view deeperMask = namePart(mask);
        // A folder part in the mask picks where the top level lists; the files listed
        // there are scanned and named where they are, not as if they were in `folder`.
        const std::string_view maskFolder = mask.substr(0, mask.size() - deeperMask.size());
        if (m_host.stopRequested()) return;

        {
            Listing files(folder + std::string(mask), kFilePassAttributes);
            std::string path;
            while (const WIN32_FIND_DATAA* entry = files.next()) {
                path.assign(folder).append(maskFolder).append(entry->cFileName);
                findtext(path);
                m_status.assign("Prohledávaný soubor: ").append(path);
                m_host.setStatus(m_status);
                turnPoint();
                if (m_host.stopRequested()) return;
            }
        }

        if (!m_host.searchSubfolders()) return;
        Listing folders(folder + "*.*", kFolderPassAttributes);
        while (const WIN32_FIND_DATAA* entry = folders.next()) {
            if (!(entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            if (entry->cFileName[0] == '.') continue;
            // A long stretch of folders without matching files would give no turn at
            // all; the clock still lets the window breathe between them.
            if (!m_clock.everyPoint() && !m_host.stopRequested()) turnIfDue();
            findfiles(folder + entry->cFileName, deeperMask);
        }
    }

    void findtext(const std::string& path) {
        std::string text = m_host.searchText();
        if (m_host.stopRequested()) return;
        SearchedFile file(path);
        // What is no longer a regular file is passed over as the walk passes over FIFOs and
        // devices; what the host refuses (its own output) is passed over too.
        if (file.regular() && m_host.acceptFile(path, file)) {
            if (m_clock.everyPoint())
                scanLineByLine(file, path, std::move(text));
            else
                m_scanner.scan(file, m_host, path, std::move(text), m_clock);
        }
        file.close();
    }

private:
    void turnPoint() {
        if (m_clock.everyPoint() || m_clock.due()) {
            m_host.turn();
            m_clock.reset();
        }
    }
    void turnIfDue() {
        if (m_clock.due()) {
            m_host.turn();
            m_clock.reset();
        }
    }

    // Every turn point of the rules, one line at a time: for hosts that act at a chosen turn.
    void scanLineByLine(SearchedFile& file, const std::string& path, std::string text) {
        LineReader reader(file);
        std::int64_t lineNo = 0;
        bool textFolded = false;
        std::string folded;
        for (;;) {
            if (reader.atEnd()) break;
            m_host.turn();
            ++lineNo;
            std::string_view line = reader.readLine();
            if (m_host.stopRequested()) break;
            if (!m_host.caseSensitive()) {
                if (!textFolded) {
                    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
                    textFolded = true;
                }
                folded.assign(line);
                CharLowerBuffA(folded.data(), static_cast<DWORD>(folded.size()));
                line = folded;
            }
            if (m_host.stopRequested()) break;
            const bool wholeWord = m_host.wholeWord();
            const std::int64_t position = hitPosition(text, line, wholeWord);
            if (wholeWord && needsLeadingSpace(text, line)) m_host.turn();
            if (m_host.stopRequested()) break;
            if (position > 0) m_host.addResult(path, position, lineNo);
            m_host.turn();
        }
    }

    SearchHost& m_host;
    TurnClock m_clock;
    BlockScanner m_scanner;
    std::string m_status;
};

}  // namespace

std::string folderValue(std::string_view editText) {
    std::string rest(editText);
    std::string stored;
    WIN32_FIND_DATAA entry;
    for (std::size_t cut; (cut = rest.rfind(platform::kPathSeparator)) != std::string::npos;) {
        // Each component is a name as typed, never a pattern, even where it holds `?`.
        std::string name;
        if (platform::findByName(rest.c_str(), entry))
            name = entry.cFileName[0] ? entry.cFileName : entry.cAlternateFileName;
        stored.insert(0, name);
        stored.insert(stored.begin(), platform::kPathSeparator);
        rest.resize(cut);
    }
    return rest + stored;
}

void findfiles(SearchHost& host, const std::string& folder, std::string_view mask,
               const RunOptions& options) {
    Walker(host, options).findfiles(folder, mask);
}

void findtext(SearchHost& host, const std::string& file, const RunOptions& options) {
    Walker(host, options).findtext(file);
}

void runSearch(SearchHost& host, std::string_view folderText, std::string_view mask,
               const RunOptions& options) {
    host.setStatus("Začínám hledat");
    const std::string folder = folderValue(folderText);
    // An empty folder value is refused before a run; never let it become the root.
    if (!folder.empty()) {
        if (const unsigned readers = readAheadReaders(options); readers > 1)
            findfilesAhead(host, folder, mask, options, readers);
        else
            Walker(host, options).findfiles(folder, mask);
    }
    host.setStatus("Hledání dokončeno");
    if (host.stopRequested()) host.setStatus("Hledání přerušeno");
}

}  // namespace trawlet::search
