#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.h"
#include "platform/win32.h"

namespace trawlet::search {

// The walk of one folder tree as a sequence of steps, in exactly the order of the recursive
// walk (findfiles): a folder's start, its matching files, the point where the sub-folder
// option is read, then each sub-folder in listing order, depth first. The caller does at
// each step what the walk does there (the stop test, the scan, the status text, the turn)
// and answers the sub-folder question. Used by the read-ahead walker thread.
//
// Owns the file listing of the current folder while its files are handed out. Of the folders
// it is in, it keeps a name and a place a level (their sub-folders' names, read whole when
// the option said yes) and holds the folders of only a few levels open: every sub-folder is
// listed relative to its parent without following a link, and a parent let go of is opened
// again from the nearest level still held (the top by its path). So a tree of any depth is
// walked in small memory and with few descriptors. A Position taken at a sub-folder point
// shares those levels: the cursor can later resume from it with the other answer (the option
// had changed by the time the run got there), on the thread that made it.
//
// Where the system refuses a listing for want of descriptors, the cursor lets go of what it
// holds and asks its owner to have some freed (Refused) before it takes the listing for one
// that failed, as the single walk does.
//
// Other threads may list the folders below the top before the walk gets to them (Ahead): the
// cursor then hands out what they listed, exactly as it would have listed it itself. Only
// folders near the top are listed ahead (listsAhead): their places and paths stay short.
class WalkCursor {
public:
    // A folder's place in the walk: the index of each sub-folder on the way down from the
    // top (empty), so that places compare in walk order.
    using Chain = std::vector<std::uint32_t>;
    // One folder below the top listed as the walk lists it on getting there (listAhead).
    struct Listed;
    // Where the cursor takes folders listed ahead from.
    class Ahead {
    public:
        // The listing of `folder` at `chain`, once it is done, if it was listed ahead;
        // else null, and the cursor lists the folder itself. Every place behind `chain` is
        // no longer wanted.
        virtual std::unique_ptr<Listed> take(const std::string& folder, const Chain& chain) = 0;
        // The cursor listed `folder` at `chain` itself and walks into its sub-folders
        // `names` next, each listed relative to `held` (null where the layer holds none).
        virtual void listedHere(const std::string& folder, const Chain& chain,
                                const std::shared_ptr<const platform::HeldFolder>& held,
                                const std::vector<std::string>& names) = 0;

    protected:
        ~Ahead() = default;
    };
    // Lists `folder` (below the top, ending in the separator) with the mask's name part, as
    // `way` says (relative to its parent `way.parent`; null: by its path), on any thread.
    // Null where the system refused it for want of descriptors: the cursor lists it itself.
    static std::unique_ptr<Listed> listAhead(const std::string& folder, std::string_view mask,
                                             const platform::ListingWay& way);
    // Whether a folder at `depth` below the top whose path takes `folderBytes` is listed
    // ahead: places are kept whole for each folder listed ahead, and its files' paths too.
    static bool listsAhead(std::size_t depth, std::size_t folderBytes) {
        return depth <= kMaxDepthAhead && folderBytes <= kMaxFolderBytesAhead;
    }
    static constexpr std::size_t kMaxDepthAhead = 64;
    static constexpr std::size_t kMaxFolderBytesAhead = 1024;

    // The owner's part when the system refuses a descriptor: have some freed (the work ahead
    // done, what others hold let go of). True when the cursor should try again; `attempt`
    // counts the tries for one listing from 0. False: the refusal stands.
    using Refused = std::function<bool(int attempt)>;
    // Levels whose folders are held where the caller does not say.
    static constexpr std::size_t kHeldLevels = 16;

    enum class Step {
        Folder,      // a folder's walk begins: child() tells a sub-folder from the top
        File,        // a matching file: path() is its path as the walk names it
        Subfolders,  // the folder's files are done: answer() whether its sub-folders are walked
        Done,        // the walk has returned
    };
    struct Level;
    using Position = std::shared_ptr<const Level>;

    // The walk of `folder` (a separator is added when it lacks one) with the mask as typed.
    // With holdFolders, each file's folder is held for other threads (fileFolder()); with
    // `ahead`, the folders below the top come from there where they were listed ahead. At
    // most `heldLevels` (2 or more) levels' folders are held for their sub-folders' listings.
    // Every listing is read as `way` says (its cancel token, its reuse), each relative to
    // its parent. With listEachPass, a folder is listed again for its sub-folder pass once
    // answer() says yes, as the walk on one thread does, instead of keeping its sub-folders
    // from the file pass: a folder swapped in between is then seen as it is by then.
    WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders,
               Ahead* ahead = nullptr, std::size_t heldLevels = kHeldLevels, Refused refused = {},
               platform::ListingWay way = {}, bool listEachPass = false);
    ~WalkCursor();
    WalkCursor(const WalkCursor&) = delete;
    WalkCursor& operator=(const WalkCursor&) = delete;

    // The next step. After Subfolders, answer() must come first.
    Step next();
    void answer(bool subfolders);

    // After a File step: its path as the walk names it.
    const std::string& path() const { return m_path; }
    // After a File step: path() moved out, for one who keeps it.
    std::string takePath();
    bool child() const;
    // The folder of the last File step, held open for the threads that will open that file;
    // null when not holding or when the layer holds none.
    const std::shared_ptr<const platform::HeldFolder>& fileFolder() const { return m_fileFolder; }
    // Whether the last File step's listing found it a regular file (ListedEntry).
    bool fileRegularByListing() const { return m_fileRegular; }

    // At a Subfolders step: where the walk is, to resume from with another answer.
    Position position() const { return m_top; }
    // Back to a position this cursor gave, as if answer(subfolders) had been given there.
    void resume(Position at, bool subfolders);

private:
    class FilePass;
    class SubfolderList;
    enum class Phase { Enter, Files, Answer, Folders, Done };

public:
    struct Listed {
        // Files named by the thread that listed their folder, at most.
        static constexpr std::size_t kPathsAhead = 256;
        ~Listed();
        // Its walkable sub-folders, in walk order.
        const std::vector<std::string>& subfolders() const;
        // More files than kPathsAhead: the rest of its listing is held open.
        bool large() const { return m_files != nullptr; }

        std::string folder;
        // The folder itself, held for its files and its sub-folders' listings.
        std::shared_ptr<const platform::HeldFolder> held;
        bool offered = false;  // its sub-folders were offered for listing ahead

    private:
        friend class WalkCursor;
        std::vector<std::string> m_paths;   // the first files' paths, in walk order
        std::vector<bool> m_regular;        // and their listing's word (regularByListing)
        std::unique_ptr<FilePass> m_files;  // the rest of the file pass, where there is more
        std::shared_ptr<const SubfolderList> m_subfolders;
    };

private:
    // The folder of the level at `depth` on the way down to the current one, held, opened
    // again where it was let go of; null where none can be had, `refused` telling whether
    // that was for want of descriptors.
    const std::shared_ptr<const platform::HeldFolder>& heldAt(std::size_t depth, bool& refused);
    // The way the current folder's listings are read: with its parent as held for them
    // (null at the top). Asks for descriptors to be freed where they were refused.
    platform::ListingWay listingWay();
    void keepHeld(std::size_t depth, std::shared_ptr<const platform::HeldFolder> held);
    // After a refusal: true when descriptors were freed and the listing is tried again.
    bool freed(int attempt);
    // The current folder's listings, tried again where descriptors were refused.
    std::unique_ptr<FilePass> listFiles(bool top);
    std::shared_ptr<const SubfolderList> listSubfolders();
    // The path of the folder at `depth` on the way down, with its separator.
    std::string_view folderAt(std::size_t depth) const {
        return std::string_view(m_folder).substr(0, m_ends[depth]);
    }
    void descend(const Level& below);
    void ascend();
    // The current folder's path again from the levels, after a resume.
    void rebuildFolder();
    // The current folder's files are all handed out (or the walk goes on elsewhere).
    void leaveFiles();

    std::string m_mask;        // as typed: listed at the top
    std::string m_deeperMask;  // its name part: listed below
    bool m_maskElsewhere;      // its folder part makes the top list another folder
    bool m_holdFolders;
    bool m_listEachPass;
    Ahead* m_ahead;
    std::size_t m_heldLevels;
    Refused m_refused;
    const platform::ListingWay m_way;  // for every listing, its parent aside
    Position m_top;                    // the folder the walk is in; null when it has returned
    Phase m_phase = Phase::Enter;
    bool m_entered = false;            // the current folder's files are being handed out
    std::vector<std::string> m_paths;  // the first of them, when they were listed ahead
    std::vector<bool> m_regular;       // their listing's word (regularByListing)
    std::size_t m_nextPath = 0;
    std::unique_ptr<FilePass> m_files;  // the rest (all, when the cursor listed them)
    // Its sub-folders, when the file pass read them or the folder was listed ahead.
    std::shared_ptr<const SubfolderList> m_listed;
    bool m_subfoldersOffered = false;  // for listing ahead, by the thread that listed them
    std::shared_ptr<const platform::HeldFolder> m_fileFolder;
    bool m_fileRegular = false;
    std::string m_path;
    // The current folder's path, with its separator, and where each level's path ends in it.
    std::string m_folder;
    std::vector<std::size_t> m_ends;
    // The levels on the way down whose folders are held, by depth (the top is 0).
    std::map<std::size_t, std::shared_ptr<const platform::HeldFolder>> m_held;
};

}  // namespace trawlet::search
