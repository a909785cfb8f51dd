#include "search/Walker.h"

#include "platform/win32.h"
#include "search/EInOutError.h"
#include "search/LineByLineScan.h"
#include "search/Listing.h"
#include "search/SearchedFile.h"

namespace trawlet::search {

namespace {

std::chrono::nanoseconds clockInterval(const RunOptions& options) {
    return options.turns == TurnPolicy::Never ? TurnClock::kNever : options.turnInterval;
}

}  // namespace

Walker::Walker(SearchHost& host, const RunOptions& options)
    : m_host(host), m_policy(options.turns), m_counts(options.counts),
      m_clock(clockInterval(options)) {}

void Walker::findfiles(const std::string& folderText, std::string_view mask) {
    std::string folder = folderText;
    if (folder.empty() || !platform::isSeparator(folder.back())) folder += platform::kPathSeparator;
    const std::string_view deeperMask = namePart(mask);
    // A folder part in the mask picks where the top level lists; the files listed there are
    // scanned and named where they are, not as if they were in `folder`.
    const std::string_view maskFolder = mask.substr(0, mask.size() - deeperMask.size());
    if (m_host.stopRequested()) return;

    {
        Listing files(folder + std::string(mask), kFilePassAttributes);
        std::string path;
        while (const platform::WIN32_FIND_DATAA* entry = files.next()) {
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
    while (const platform::WIN32_FIND_DATAA* entry = folders.next()) {
        if (!(entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (entry->cFileName[0] == '.') continue;
        // A long stretch of folders without matching files would give no turn at all; the
        // clock still lets the window breathe between them.
        if (m_policy != TurnPolicy::EveryPoint && !m_host.stopRequested()) turnIfDue();
        findfiles(folder + entry->cFileName, deeperMask);
    }
}

void Walker::findtext(const std::string& path) {
    std::string text = m_host.searchText();
    if (m_host.stopRequested()) return;
    try {
        SearchedFile file(path);
        // What is no longer a regular file is passed over as the walk passes over FIFOs and
        // devices; what the host refuses (its own output) is passed over too.
        if (file.regular() && m_host.acceptFile(path, file)) {
            if (m_policy == TurnPolicy::EveryPoint) {
                if (m_counts) ++m_counts->lineScans;
                scanLineByLine(file, m_host, path, std::move(text));
            } else {
                if (m_counts) ++m_counts->blockScans;
                m_scanner.scan(file, m_host, path, std::move(text), m_clock);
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
