#include "search/Walker.h"

#include "platform/win32.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/LineByLineScan.h"
#include "search/Listing.h"
#include "search/SearchedFile.h"

namespace trawlet::search {

namespace {

std::chrono::nanoseconds clockInterval(const RunOptions& options) {
    return options.turns == TurnPolicy::Never ? TurnClock::kNever : options.turnInterval;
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
struct Walker::Level {
    std::size_t pathLength;  // of its path, with the separator after it
    // Null once let go: it has no sub-folder left to walk, and none of the folders below it
    // needs it to be opened.
    std::unique_ptr<Listing> folders;
};

Walker::Walker(SearchHost& host, const RunOptions& options)
    : m_host(host), m_policy(options.turns), m_counts(options.counts),
      m_clock(clockInterval(options)) {}

void Walker::findfiles(const std::string& folderText, std::string_view mask) {
    std::string path = folderText;
    if (path.empty() || !platform::isSeparator(path.back())) path += platform::kPathSeparator;
    const std::string_view deeperMask = namePart(mask);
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
        // A long stretch of folders without matching files would give no turn at all; the
        // clock still lets the window breathe between them.
        if (m_policy != TurnPolicy::EveryPoint && !m_host.stopRequested()) turnIfDue();
        letGo(levels);
        if (walkFiles(path, deeperMask, false))
            levels.push_back(
                {path.size(), std::make_unique<Listing>(path + "*.*", kFolderPassAttributes)});
    }
}

bool Walker::walkFiles(const std::string& folder, std::string_view mask, bool elsewhere) {
    if (m_host.stopRequested()) return false;
    {
        Listing files(folder + std::string(mask), kFilePassAttributes);
        while (const platform::WIN32_FIND_DATAA* entry = files.next()) {
            m_file.assign(folder).append(entry->cFileName);
            // The walked folder's own file of that name, where it has one (see listedAsFile).
            if (elsewhere && !listedAsFile(m_file, entry->cFileName)) continue;
            findtext(m_file);
            m_status.assign("Prohledávaný soubor: ").append(m_file);
            m_host.setStatus(m_status);
            turnPoint();
            if (m_host.stopRequested()) return false;
        }
    }
    return m_host.searchSubfolders();
}

void Walker::letGo(std::vector<Level>& levels) {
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

void Walker::findtext(const std::string& path) {
    std::string text = m_host.searchText();
    const FileEncoding encoding = m_host.textEncoding();
    if (m_host.stopRequested()) return;
    try {
        SearchedFile file(path);
        std::optional<DecodedText> decoded;
        io::ByteSource& source = textOf(file, encoding, decoded);
        // What is no longer a regular file is passed over as the walk passes over FIFOs and
        // devices; what the host refuses (its own output) is passed over too.
        if (file.regular() && m_host.acceptFile(path, file)) {
            if (m_policy == TurnPolicy::EveryPoint) {
                if (m_counts) ++m_counts->lineScans;
                scanLineByLine(source, m_host, path, std::move(text), decoded.has_value());
            } else {
                if (m_counts) ++m_counts->blockScans;
                m_scanner.scan(source, m_host, path, std::move(text), m_clock,
                               {.decoded = decoded.has_value()});
            }
        }
        file.close();
    } catch (EInOutError& failure) {
        failure.setFile(path);
        throw;
    }
}

void Walker::turnPoint() {
    if (m_policy == TurnPolicy::EveryPoint) {
        m_host.turn();
        return;
    }
    turnIfDue();
}

void Walker::turnIfDue() {
    if (m_clock.due()) {
        m_host.turn();
        m_clock.reset();
    }
}

}  // namespace trawlet::search
