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
    bool found() const { return m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle;
    platform::WIN32_FIND_DATAA m_entry{};
    bool m_pending = false;
};

// The walkable sub-folders of what `listing` lists, in listing order.
std::vector<std::string> walkableNames(EntryListing& listing) {
    std::vector<std::string> names;
    while (const platform::WIN32_FIND_DATAA* entry = listing.next())
        if (walkable(*entry)) names.emplace_back(entry->cFileName);
    return names;
}

// While it lives, listings of this thread open the sub-folders of `parent` relative to it
// (platform::openFilesIn), where another thread listed `parent`.
struct LentParent {
    explicit LentParent(const platform::HeldFolder* parent) { platform::openFilesIn(parent); }
    ~LentParent() { platform::openFilesIn(nullptr); }
    LentParent(const LentParent&) = delete;
    LentParent& operator=(const LentParent&) = delete;
};

}  // namespace

// One folder's walkable sub-folders, read when the sub-folder option said yes. The listing
// stays open while they are walked, so that each is opened relative to this folder.
class WalkCursor::SubfolderList {
public:
    // Lists the folder for its sub-folders.
    explicit SubfolderList(const std::string& folder) {
        EntryListing listing(folder + std::string(kEveryEntry));
        names = walkableNames(listing);
        m_handle = listing.release();
    }
    // Takes over a listing of every entry of the folder (or none: INVALID_HANDLE_VALUE),
    // and its walkable sub-folders.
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
// keeps the walkable sub-folders too, for the folder pass to take instead of listing again
// (unless the folder pass was listed already).
class WalkCursor::FilePass {
public:
    FilePass(const std::string& folder, std::string_view mask, bool folderPassToo = true)
        : m_listing(folder + std::string(mask)),
          m_bothPasses(folderPassToo && mask == kEveryEntry) {}

    const platform::WIN32_FIND_DATAA* next() {
        while (const platform::WIN32_FIND_DATAA* entry = m_listing.next()) {
            if (m_bothPasses && walkable(*entry)) m_subfolders.emplace_back(entry->cFileName);
            if (Listing::passes(*entry, kFilePassAttributes)) return entry;
        }
        return nullptr;
    }
    // Whether the listing found any entry.
    bool any() const { return m_listing.found(); }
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
    Chain chain;
    // With an Ahead: the folder held for its sub-folders' listings, once it is known.
    std::shared_ptr<const platform::HeldFolder> held;
};

WalkCursor::Listed::~Listed() = default;

const std::vector<std::string>& WalkCursor::Listed::subfolders() const {
    return m_subfolders->names;
}

std::unique_ptr<WalkCursor::Listed> WalkCursor::listAhead(const std::string& folder,
                                                          std::string_view mask,
                                                          const platform::HeldFolder* parent) {
    auto listed = std::make_unique<Listed>();
    listed->folder = folder;
    const LentParent lent(parent);
    // Both passes at once, the second taking the first's read, as the walk's own thread
    // lists them one after the other.
    auto files = std::make_unique<FilePass>(folder, mask, false);
    std::vector<std::string> subfolders;
    {
        EntryListing listing(folder + std::string(kEveryEntry));
        subfolders = walkableNames(listing);
        // The folder's own descriptor serves its files and its sub-folders' listings from
        // now on: the listings close here, on the thread that read them.
        if (files->any() || !subfolders.empty())
            listed->held = platform::holdListedFolder(folderPart(folder));
    }
    listed->m_subfolders =
        std::make_shared<const SubfolderList>(INVALID_HANDLE_VALUE, std::move(subfolders));
    // The first files, named as the walk names them, so that the walker only hands them out;
    // a folder with more leaves the rest of its listing to the walker.
    while (listed->m_paths.size() < Listed::kPathsAhead) {
        const platform::WIN32_FIND_DATAA* entry = files->next();
        if (!entry) {
            files.reset();
            break;
        }
        listed->m_paths.push_back(folder + entry->cFileName);
    }
    listed->m_files = std::move(files);
    return listed;
}

std::string WalkCursor::takePath() { return std::move(m_path); }

WalkCursor::WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders,
                       Ahead* ahead)
    : m_mask(mask), m_deeperMask(namePart(mask)),
      m_maskElsewhere(m_deeperMask.size() != mask.size()), m_holdFolders(holdFolders),
      m_ahead(ahead) {
    std::string top = folder;
    if (top.empty() || top.back() != platform::kPathSeparator) top += platform::kPathSeparator;
    auto level = std::make_shared<Level>();
    level->folder = std::make_shared<const std::string>(std::move(top));
    m_top = std::move(level);
}

WalkCursor::~WalkCursor() = default;

bool WalkCursor::child() const { return m_top && m_top->parent; }

const platform::HeldFolder* WalkCursor::parentHeld() const {
    return m_top->parent ? m_top->parent->held.get() : nullptr;
}

void WalkCursor::leaveFiles() {
    m_files.reset();
    m_paths.clear();
    m_nextPath = 0;
    m_entered = false;
    m_held.reset();
}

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
            if (!m_entered) {
                m_entered = true;
                m_held.reset();
                std::unique_ptr<Listed> listed;
                if (m_ahead && !top) listed = m_ahead->take(folder, m_top->chain);
                if (listed) {
                    m_paths = std::move(listed->m_paths);
                    m_nextPath = 0;
                    m_files = std::move(listed->m_files);
                    m_listed = std::move(listed->m_subfolders);
                    m_subfoldersOffered = listed->offered;
                    auto entered = std::make_shared<Level>(*m_top);
                    entered->held = std::move(listed->held);
                    m_top = std::move(entered);
                } else {
                    const LentParent lent(parentHeld());
                    m_files = std::make_unique<FilePass>(folder, top ? m_mask : m_deeperMask);
                    m_subfoldersOffered = false;
                }
            }
            if (m_nextPath < m_paths.size()) {
                if (m_holdFolders && m_nextPath == 0) m_held = m_top->held;
                m_path = std::move(m_paths[m_nextPath++]);
                return Step::File;
            }
            const platform::WIN32_FIND_DATAA* entry = m_files ? m_files->next() : nullptr;
            if (entry) {
                // The top's own file of the name listed, as in the walk on one thread.
                m_path.assign(folder).append(entry->cFileName);
                if (top && m_maskElsewhere && !listedAsFile(m_path, entry->cFileName)) continue;
                if (m_holdFolders && ++m_files->handedOut == 1) {
                    // The file's folder, where a listing of this thread holds it: none at the
                    // top when the mask's folder part listed another folder.
                    m_held = !top && m_top->held ? m_top->held
                                                 : platform::holdListedFolder(folderPart(m_path));
                }
                return Step::File;
            }
            // Closed before the sub-folder option is read, as in the recursive walk, unless
            // the folder pass takes it over.
            if (!m_listed && m_files) m_listed = m_files->subfolders();
            leaveFiles();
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
                if (m_ahead) {
                    below->chain = level.chain;
                    below->chain.push_back(static_cast<std::uint32_t>(level.next));
                }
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
        if (m_listed) {
            listed->subfolders = std::move(m_listed);
        } else {
            const LentParent lent(parentHeld());
            listed->subfolders = std::make_shared<const SubfolderList>(*m_top->folder);
        }
        // Sub-folders no other thread offered for listing ahead are offered now.
        if (m_ahead && !m_subfoldersOffered && !listed->subfolders->names.empty()) {
            if (!listed->held)
                listed->held = platform::holdListedFolder(folderPart(*listed->folder));
            m_ahead->listedHere(*listed->folder, listed->chain, listed->held,
                                listed->subfolders->names);
        }
        m_top = std::move(listed);
    }
    m_listed.reset();
    m_subfoldersOffered = false;
    m_phase = Phase::Folders;
}

void WalkCursor::resume(Position at, bool subfolders) {
    leaveFiles();
    m_listed.reset();
    m_subfoldersOffered = false;
    m_top = std::move(at);
    m_phase = Phase::Answer;
    answer(subfolders);
}

}  // namespace trawlet::search
