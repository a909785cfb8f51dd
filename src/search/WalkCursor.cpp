#include "search/WalkCursor.h"

#include <utility>
#include <vector>

#include "search/Listing.h"

namespace trawlet::search {

namespace {

// The folder part of a listing's path, as the layer names the folder of a file's path.
std::string_view folderPart(std::string_view path) {
    const std::size_t cut = path.rfind(platform::kPathSeparator);
    if (cut == std::string_view::npos) return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// The folder pass's pattern: every entry of the folder.
constexpr std::string_view kEveryEntry = "*.*";

// What the folder pass walks of an entry.
bool walkable(const platform::WIN32_FIND_DATAA& entry) {
    return Listing::passes(entry, kFolderPassAttributes) &&
           (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.';
}

// Every entry of one listing, filtered by the caller; FindClose when it goes, unless the
// handle was handed on.
class EntryListing {
public:
    explicit EntryListing(const std::string& pattern) {
        // The walk needs only each entry's kind (see Listing).
        m_handle =
            platform::FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &m_entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        m_pending = m_handle != INVALID_HANDLE_VALUE;
    }
    ~EntryListing() {
        if (m_handle != INVALID_HANDLE_VALUE) platform::FindClose(m_handle);
    }
    EntryListing(const EntryListing&) = delete;
    EntryListing& operator=(const EntryListing&) = delete;

    const platform::WIN32_FIND_DATAA* next() {
        if (m_pending) {
            m_pending = false;
            return &m_entry;
        }
        if (m_handle == INVALID_HANDLE_VALUE || !platform::FindNextFileA(m_handle, &m_entry))
            return nullptr;
        return &m_entry;
    }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
    platform::WIN32_FIND_DATAA m_entry{};
    bool m_pending = false;
};

}  // namespace

// One folder's walkable sub-folders, read when the sub-folder option said yes. The listing
// stays open while they are walked, so that each is opened relative to this folder.
class WalkCursor::SubfolderList {
public:
    // Lists the folder for its sub-folders.
    explicit SubfolderList(const std::string& folder) {
        EntryListing listing(folder + std::string(kEveryEntry));
        while (const platform::WIN32_FIND_DATAA* entry = listing.next())
            if (walkable(*entry)) names.emplace_back(entry->cFileName);
        m_handle = listing.release();
    }
    // Takes over a listing of every entry of the folder, and its walkable sub-folders.
    SubfolderList(HANDLE listing, std::vector<std::string> walkable)
        : names(std::move(walkable)), m_handle(listing) {}
    ~SubfolderList() {
        if (m_handle != INVALID_HANDLE_VALUE) platform::FindClose(m_handle);
    }
    SubfolderList(const SubfolderList&) = delete;
    SubfolderList& operator=(const SubfolderList&) = delete;

    std::vector<std::string> names;

private:
    HANDLE m_handle;
};

// The current folder's file pass. Where it lists every entry, as the folder pass does, it
// keeps the walkable sub-folders too, for the folder pass to take instead of listing again.
class WalkCursor::FilePass {
public:
    FilePass(const std::string& folder, std::string_view mask)
        : m_listing(folder + std::string(mask)), m_bothPasses(mask == kEveryEntry) {}

    const platform::WIN32_FIND_DATAA* next() {
        while (const platform::WIN32_FIND_DATAA* entry = m_listing.next()) {
            if (m_bothPasses && walkable(*entry)) m_subfolders.emplace_back(entry->cFileName);
            if (Listing::passes(*entry, kFilePassAttributes)) return entry;
        }
        return nullptr;
    }
    // After the last file: the folder pass's list, when this listing serves it too.
    std::unique_ptr<SubfolderList> subfolders() {
        if (!m_bothPasses) return nullptr;
        return std::make_unique<SubfolderList>(m_listing.release(), std::move(m_subfolders));
    }
    std::size_t handedOut = 0;

private:
    EntryListing m_listing;
    const bool m_bothPasses;
    std::vector<std::string> m_subfolders;
};

struct WalkCursor::Level {
    Position parent;
    std::shared_ptr<const std::string> folder;        // ends in the separator
    std::shared_ptr<const SubfolderList> subfolders;  // once the answer was yes
    std::size_t next = 0;                             // the sub-folder walked next
};

WalkCursor::WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders)
    : m_mask(mask), m_deeperMask(namePart(mask)),
      m_maskFolder(mask.substr(0, mask.size() - m_deeperMask.size())), m_holdFolders(holdFolders) {
    std::string top = folder;
    if (top.empty() || top.back() != platform::kPathSeparator) top += platform::kPathSeparator;
    auto level = std::make_shared<Level>();
    level->folder = std::make_shared<const std::string>(std::move(top));
    m_top = std::move(level);
}

WalkCursor::~WalkCursor() = default;

bool WalkCursor::child() const { return m_top && m_top->parent; }

WalkCursor::Step WalkCursor::next() {
    for (;;) {
        switch (m_phase) {
        case Phase::Enter:
            m_phase = Phase::Files;
            m_path = *m_top->folder;
            return Step::Folder;
        case Phase::Files: {
            const bool top = !m_top->parent;
            const std::string& folder = *m_top->folder;
            if (!m_files) {
                m_files = std::make_unique<FilePass>(folder, top ? m_mask : m_deeperMask);
                m_held.reset();
            }
            if (const platform::WIN32_FIND_DATAA* entry = m_files->next()) {
                m_path.assign(folder);
                if (top) m_path.append(m_maskFolder);
                if (m_holdFolders && ++m_files->handedOut == 1) {
                    // The listing's folder: a folder part of the mask chooses it at the top.
                    m_held = platform::holdListedFolder(folderPart(m_path));
                }
                m_path.append(entry->cFileName);
                return Step::File;
            }
            // Closed before the sub-folder option is read, as in the recursive walk, unless
            // the folder pass takes it over.
            m_listed = m_files->subfolders();
            m_files.reset();
            m_held.reset();
            m_phase = Phase::Answer;
            return Step::Subfolders;
        }
        case Phase::Answer: return Step::Subfolders;  // still waiting for answer()
        case Phase::Folders: {
            const Level& level = *m_top;
            if (level.subfolders && level.next < level.subfolders->names.size()) {
                // Levels are shared with the positions taken below them: a moved-on level is
                // a new one, and those positions keep seeing where they were.
                auto movedOn = std::make_shared<Level>(level);
                ++movedOn->next;
                auto below = std::make_shared<Level>();
                below->folder = std::make_shared<const std::string>(
                    *level.folder + level.subfolders->names[level.next] + platform::kPathSeparator);
                below->parent = std::move(movedOn);
                m_top = std::move(below);
                m_phase = Phase::Enter;
                continue;
            }
            m_top = level.parent;
            if (!m_top) {
                m_phase = Phase::Done;
                return Step::Done;
            }
            continue;
        }
        case Phase::Done: return Step::Done;
        }
    }
}

void WalkCursor::answer(bool subfolders) {
    if (m_phase != Phase::Answer) return;
    if (subfolders) {
        auto listed = std::make_shared<Level>(*m_top);
        if (m_listed)
            listed->subfolders = std::move(m_listed);
        else
            listed->subfolders = std::make_shared<const SubfolderList>(*m_top->folder);
        m_top = std::move(listed);
    }
    m_listed.reset();
    m_phase = Phase::Folders;
}

void WalkCursor::resume(Position at, bool subfolders) {
    m_files.reset();
    m_listed.reset();
    m_held.reset();
    m_top = std::move(at);
    m_phase = Phase::Answer;
    answer(subfolders);
}

}  // namespace trawlet::search
