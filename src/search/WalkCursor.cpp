#include "search/WalkCursor.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/Folders.h"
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
    return listingTakes(entry, kFolderPassAttributes) &&
           (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != '.';
}

// The walk's one listing of a folder: every entry, filtered by the caller (listingTakes);
// FindClose when it goes.
class EntryListing {
public:
    EntryListing(const std::string& pattern, const platform::ListingWay& way) {
        // The walk needs only each entry's kind (its filter: listingTakes).
        m_handle = platform::listFolder(pattern.c_str(), way, m_entry);
        m_pending = m_handle != INVALID_HANDLE_VALUE;
        m_refused = !m_pending && platform::GetLastError() == ERROR_TOO_MANY_OPEN_FILES;
    }
    ~EntryListing() {
        if (m_handle != INVALID_HANDLE_VALUE) platform::FindClose(m_handle);
    }
    EntryListing(const EntryListing&) = delete;
    EntryListing& operator=(const EntryListing&) = delete;

    const platform::ListedEntry* next() {
        if (m_pending) {
            m_pending = false;
            return &m_entry;
        }
        if (m_handle == INVALID_HANDLE_VALUE || !platform::nextListed(m_handle, m_entry))
            return nullptr;
        return &m_entry;
    }
    bool found() const { return m_handle != INVALID_HANDLE_VALUE; }
    // The listed folder, held for the threads that open its files and sub-folders.
    std::shared_ptr<const platform::HeldFolder> held() const {
        return platform::holdListedFolder(m_handle);
    }
    // Not opened for want of descriptors: a listing that says nothing of the folder.
    bool refused() const { return m_refused; }

private:
    HANDLE m_handle;
    platform::ListedEntry m_entry{};
    bool m_pending = false;
    bool m_refused = false;
};

// The walkable sub-folders of what `listing` lists, in listing order.
std::vector<std::string> walkableNames(EntryListing& listing) {
    std::vector<std::string> names;
    while (const platform::WIN32_FIND_DATAA* entry = listing.next())
        if (walkable(*entry)) names.emplace_back(entry->cFileName);
    return names;
}

}  // namespace

// One folder's walkable sub-folders, read when the sub-folder option said yes. Names only:
// each is opened relative to the folder, held by the cursor (or opened again) while they are
// walked.
class WalkCursor::SubfolderList {
public:
    explicit SubfolderList(std::vector<std::string> walkable) : names(std::move(walkable)) {}

    std::vector<std::string> names;
};

// The current folder's file pass. Where it lists every entry, as the folder pass does, it
// keeps the walkable sub-folders too, for the folder pass to take instead of listing again
// (unless the folder pass was listed already).
class WalkCursor::FilePass {
public:
    FilePass(const std::string& folder, std::string_view mask, const platform::ListingWay& way,
             bool folderPassToo = true)
        : m_listing(folder + std::string(mask), way),
          m_bothPasses(folderPassToo && mask == kEveryEntry) {}

    const platform::ListedEntry* next() {
        while (const platform::ListedEntry* entry = m_listing.next()) {
            if (m_bothPasses && walkable(*entry)) m_subfolders.emplace_back(entry->cFileName);
            if (listingTakes(*entry, kFilePassAttributes)) return entry;
        }
        return nullptr;
    }
    // Whether the listing found any entry.
    bool any() const { return m_listing.found(); }
    bool refused() const { return m_listing.refused(); }
    std::shared_ptr<const platform::HeldFolder> held() const { return m_listing.held(); }
    // After the last file: the folder pass's list, when this listing serves it too.
    std::unique_ptr<SubfolderList> subfolders() {
        if (!m_bothPasses) return nullptr;
        return std::make_unique<SubfolderList>(std::move(m_subfolders));
    }
    std::size_t handedOut = 0;

private:
    EntryListing m_listing;
    const bool m_bothPasses;
    std::vector<std::string> m_subfolders;
};

struct WalkCursor::Level {
    Position parent;
    std::string name;  // in its parent's folder; the top's is its path, with the separator
    std::size_t depth = 0;
    std::shared_ptr<const SubfolderList> subfolders;  // once the answer was yes
    std::size_t next = 0;                             // the sub-folder walked next
    // With an Ahead, where its folders may be listed ahead (listsAhead): its place.
    bool ahead = false;
    Chain chain;
};

WalkCursor::Listed::~Listed() = default;

const std::vector<std::string>& WalkCursor::Listed::subfolders() const {
    return m_subfolders->names;
}

std::unique_ptr<WalkCursor::Listed> WalkCursor::listAhead(const std::string& folder,
                                                          std::string_view mask,
                                                          const platform::ListingWay& way) {
    auto listed = std::make_unique<Listed>();
    listed->folder = folder;
    // Both passes at once, the second taking the first's read, as the walk's own thread
    // lists them one after the other.
    auto files = std::make_unique<FilePass>(folder, mask, way, false);
    if (files->refused()) return nullptr;
    std::vector<std::string> subfolders;
    {
        EntryListing listing(folder + std::string(kEveryEntry), way);
        if (listing.refused()) return nullptr;
        subfolders = walkableNames(listing);
        // The folder's own descriptor serves its files and its sub-folders' listings from
        // now on: the listings close here, on the thread that read them.
        if (files->any() || !subfolders.empty()) listed->held = listing.held();
    }
    listed->m_subfolders = std::make_shared<const SubfolderList>(std::move(subfolders));
    // The first files, named as the walk names them, so that the walker only hands them out;
    // a folder with more leaves the rest of its listing to the walker.
    while (listed->m_paths.size() < Listed::kPathsAhead) {
        const platform::ListedEntry* entry = files->next();
        if (!entry) {
            files.reset();
            break;
        }
        listed->m_paths.push_back(folder + entry->cFileName);
        listed->m_regular.push_back(entry->regularByListing);
    }
    listed->m_files = std::move(files);
    return listed;
}

std::string WalkCursor::takePath() { return std::move(m_path); }

WalkCursor::WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders,
                       Ahead* ahead, std::size_t heldLevels, Refused refused,
                       platform::ListingWay way, bool listEachPass)
    : m_mask(mask), m_deeperMask(namePart(mask)),
      m_maskElsewhere(m_deeperMask.size() != mask.size()), m_holdFolders(holdFolders),
      m_listEachPass(listEachPass), m_ahead(ahead),
      m_heldLevels(std::max<std::size_t>(heldLevels, 2)), m_refused(std::move(refused)),
      m_way(std::move(way)) {
    std::string top = folder;
    if (top.empty() || top.back() != platform::kPathSeparator) top += platform::kPathSeparator;
    auto level = std::make_shared<Level>();
    level->name = top;
    level->ahead = m_ahead != nullptr;
    m_folder = std::move(top);
    m_ends.push_back(m_folder.size());
    m_top = std::move(level);
}

WalkCursor::~WalkCursor() = default;

bool WalkCursor::child() const { return m_top && m_top->parent; }

void WalkCursor::keepHeld(std::size_t depth, std::shared_ptr<const platform::HeldFolder> held) {
    if (!held) return;
    m_held[depth] = std::move(held);
    // The top stays (it is opened again only by its path), and the folder just held, which
    // is used next; those between go, nearest the top first: a walk is mostly deep down.
    while (m_held.size() > m_heldLevels) {
        auto oldest = m_held.upper_bound(0);
        if (oldest == m_held.end() || oldest->first >= depth) break;
        m_held.erase(oldest);
    }
}

const std::shared_ptr<const platform::HeldFolder>& WalkCursor::heldAt(std::size_t depth,
                                                                      bool& refused) {
    static const std::shared_ptr<const platform::HeldFolder> kNone;
    refused = false;
    if (const auto it = m_held.find(depth); it != m_held.end()) return it->second;
    // Opened again level by level from the nearest one held, each relative to its parent.
    std::size_t from = 0;
    if (auto above = m_held.lower_bound(depth); above != m_held.begin())
        from = (--above)->first + 1;
    for (std::size_t at = from; at <= depth; ++at) {
        const auto parent = at > 0 ? m_held.find(at - 1) : m_held.end();
        std::shared_ptr<const platform::HeldFolder> held;
        if (!platform::holdFolder(folderPart(folderAt(at)),
                                  parent != m_held.end() ? parent->second.get() : nullptr, held)) {
            refused = platform::GetLastError() == ERROR_TOO_MANY_OPEN_FILES;
            return kNone;
        }
        if (!held) return kNone;  // the layer holds none
        keepHeld(at, std::move(held));
    }
    return m_held[depth];
}

bool WalkCursor::freed(int attempt) {
    // What this cursor holds for later goes first: the current folder's parent and the top.
    const std::size_t depth = m_top->depth;
    bool any = false;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (it->first != 0 && it->first + 1 != depth) {
            it = m_held.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any && attempt == 0) return true;
    return m_refused && m_refused(attempt);
}

platform::ListingWay WalkCursor::listingWay() {
    platform::ListingWay way = m_way;
    if (!m_top->parent) return way;
    for (int attempt = 0;; ++attempt) {
        bool refused;
        way.parent = heldAt(m_top->depth - 1, refused);
        if (!refused || !freed(attempt)) return way;
    }
}

std::unique_ptr<WalkCursor::FilePass> WalkCursor::listFiles(bool top) {
    const std::string& folder = m_folder;
    for (int attempt = 0;; ++attempt) {
        auto files = std::make_unique<FilePass>(folder, top ? m_mask : m_deeperMask, listingWay(),
                                                !m_listEachPass);
        if (!files->refused() || !freed(attempt)) {
            // The listing's folder serves its files and its sub-folders' listings.
            if (!top && files->any()) keepHeld(m_top->depth, files->held());
            return files;
        }
    }
}

std::shared_ptr<const WalkCursor::SubfolderList> WalkCursor::listSubfolders() {
    for (int attempt = 0;; ++attempt) {
        EntryListing listing(m_folder + std::string(kEveryEntry), listingWay());
        if (listing.refused() && freed(attempt)) continue;
        auto names = walkableNames(listing);
        // Listed again, the folder may not be the one the file pass held: its sub-folders
        // are opened relative to this listing's.
        if (!names.empty() && (m_listEachPass || !m_held.contains(m_top->depth)))
            keepHeld(m_top->depth, listing.held());
        return std::make_shared<const SubfolderList>(std::move(names));
    }
}

void WalkCursor::descend(const Level& below) {
    m_folder.append(below.name).push_back(platform::kPathSeparator);
    m_ends.push_back(m_folder.size());
}

void WalkCursor::ascend() {
    m_held.erase(m_ends.size() - 1);
    m_ends.pop_back();
    if (!m_ends.empty()) m_folder.resize(m_ends.back());
}

void WalkCursor::rebuildFolder() {
    std::vector<const Level*> way;
    for (const Level* level = m_top.get(); level; level = level->parent.get()) way.push_back(level);
    m_folder.clear();
    m_ends.clear();
    for (auto it = way.rbegin(); it != way.rend(); ++it) {
        m_folder.append((*it)->name);
        if (it != way.rbegin()) m_folder.push_back(platform::kPathSeparator);
        m_ends.push_back(m_folder.size());
    }
}

void WalkCursor::leaveFiles() {
    m_files.reset();
    m_paths.clear();
    m_nextPath = 0;
    m_entered = false;
    m_fileFolder.reset();
    m_regular.clear();
}

WalkCursor::Step WalkCursor::next() {
    for (;;) {
        switch (m_phase) {
        case Phase::Enter: m_phase = Phase::Files; return Step::Folder;
        case Phase::Files: {
            const bool top = !m_top->parent;
            const std::string& folder = m_folder;
            if (!m_entered) {
                m_entered = true;
                m_fileFolder.reset();
                std::unique_ptr<Listed> listed;
                if (m_ahead && !top && m_top->ahead) listed = m_ahead->take(folder, m_top->chain);
                if (listed) {
                    m_paths = std::move(listed->m_paths);
                    m_regular = std::move(listed->m_regular);
                    m_nextPath = 0;
                    m_files = std::move(listed->m_files);
                    m_listed = std::move(listed->m_subfolders);
                    m_subfoldersOffered = listed->offered;
                    keepHeld(m_top->depth, std::move(listed->held));
                } else {
                    m_files = listFiles(top);
                    m_subfoldersOffered = false;
                }
            }
            if (m_nextPath < m_paths.size()) {
                if (m_holdFolders && m_nextPath == 0) {
                    const auto held = m_held.find(m_top->depth);
                    if (held != m_held.end()) m_fileFolder = held->second;
                }
                m_fileRegular = m_regular[m_nextPath];
                m_path = std::move(m_paths[m_nextPath++]);
                return Step::File;
            }
            const platform::ListedEntry* entry = m_files ? m_files->next() : nullptr;
            if (entry) {
                // The top's own file of the name listed, as in the walk on one thread.
                m_path.assign(folder).append(entry->cFileName);
                if (top && m_maskElsewhere && !listedAsFile(m_path, entry->cFileName)) continue;
                if (m_holdFolders && ++m_files->handedOut == 1) {
                    // The file's folder, where a listing of this thread holds it: none at the
                    // top when the mask's folder part listed another folder.
                    const auto held = m_held.find(m_top->depth);
                    m_fileFolder = !top && held != m_held.end() ? held->second
                                   : top && m_maskElsewhere     ? nullptr
                                                                : m_files->held();
                }
                // At the top the listing's word is of another folder's entry.
                m_fileRegular = entry->regularByListing && !(top && m_maskElsewhere);
                return Step::File;
            }
            // Closed before the sub-folder option is read, as in the recursive walk, its
            // sub-folders kept where it listed them too.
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
                below->name = level.subfolders->names[level.next];
                below->depth = level.depth + 1;
                descend(*below);
                below->ahead = level.ahead && listsAhead(below->depth, m_folder.size());
                if (below->ahead) {
                    below->chain = level.chain;
                    below->chain.push_back(static_cast<std::uint32_t>(level.next));
                }
                below->parent = std::move(movedOn);
                m_top = std::move(below);
                m_phase = Phase::Enter;
                continue;
            }
            ascend();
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
        listed->subfolders = m_listed ? std::move(m_listed) : listSubfolders();
        // Sub-folders no other thread offered for listing ahead are offered now.
        if (m_ahead && listed->ahead && !m_subfoldersOffered &&
            !listed->subfolders->names.empty()) {
            bool refused;
            const std::shared_ptr<const platform::HeldFolder>& held =
                heldAt(listed->depth, refused);
            m_ahead->listedHere(m_folder, listed->chain, held, listed->subfolders->names);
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
    // Elsewhere in the tree: its folders are opened again from the top as they are needed.
    m_held.clear();
    rebuildFolder();
    m_phase = Phase::Answer;
    answer(subfolders);
}

}  // namespace trawlet::search
