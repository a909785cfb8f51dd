#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"

namespace trawlet::search {

// The walk of one folder tree as a sequence of steps, in exactly the order of the recursive
// walk (findfiles): a folder's start, its matching files, the point where the sub-folder
// option is read, then each sub-folder in listing order, depth first. The caller does at
// each step what the walk does there (the stop test, the scan, the status text, the turn)
// and answers the sub-folder question. Used by the read-ahead walker thread.
//
// Owns the open listings: the file listing of the current folder while its files are handed
// out, and the sub-folder listings of the folders it is in, kept open as the recursive walk
// keeps them, so that every sub-folder is listed relative to its parent without following a
// link. A Position taken at a sub-folder point shares those listings and keeps them open:
// the cursor can later resume from it with the other answer (the option had changed by the
// time the run got there), on the thread that made it.
//
// Other threads may list the folders below the top before the walk gets to them (Ahead): the
// cursor then hands out what they listed, exactly as it would have listed it itself.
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
    // Lists `folder` (below the top, ending in the separator) with the mask's name part,
    // relative to its parent `parent` (null: by its path), on any thread.
    static std::unique_ptr<Listed> listAhead(const std::string& folder, std::string_view mask,
                                             const platform::HeldFolder* parent);

    enum class Step {
        Folder,      // a folder's walk begins: path() is the folder, child() tells a sub-folder
        File,        // a matching file: path() is its path as the walk names it
        Subfolders,  // the folder's files are done: answer() whether its sub-folders are walked
        Done,        // the walk has returned
    };
    struct Level;
    using Position = std::shared_ptr<const Level>;

    // The walk of `folder` (a separator is added when it lacks one) with the mask as typed.
    // With holdFolders, each file's folder is held for other threads (fileFolder()); with
    // `ahead`, the folders below the top come from there where they were listed ahead.
    WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders,
               Ahead* ahead = nullptr);
    ~WalkCursor();
    WalkCursor(const WalkCursor&) = delete;
    WalkCursor& operator=(const WalkCursor&) = delete;

    // The next step. After Subfolders, answer() must come first.
    Step next();
    void answer(bool subfolders);

    const std::string& path() const { return m_path; }
    // After a File step: path() moved out, for one who keeps it.
    std::string takePath();
    bool child() const;
    // The folder of the last File step, held open for the threads that will open that file;
    // null when not holding or when the layer holds none.
    const std::shared_ptr<const platform::HeldFolder>& fileFolder() const { return m_held; }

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
        std::unique_ptr<FilePass> m_files;  // the rest of the file pass, where there is more
        std::shared_ptr<const SubfolderList> m_subfolders;
    };

private:
    // The current folder's parent as held for its sub-folders' listings; null at the top.
    const platform::HeldFolder* parentHeld() const;
    // The current folder's files are all handed out (or the walk goes on elsewhere).
    void leaveFiles();

    std::string m_mask;        // as typed: listed at the top
    std::string m_deeperMask;  // its name part: listed below
    bool m_maskElsewhere;      // its folder part makes the top list another folder
    bool m_holdFolders;
    Ahead* m_ahead;
    Position m_top;  // the folder the walk is in; null when it has returned
    Phase m_phase = Phase::Enter;
    bool m_entered = false;            // the current folder's files are being handed out
    std::vector<std::string> m_paths;  // the first of them, when they were listed ahead
    std::size_t m_nextPath = 0;
    std::unique_ptr<FilePass> m_files;  // the rest (all, when the cursor listed them)
    // Its sub-folders, when the file pass read them or the folder was listed ahead.
    std::shared_ptr<const SubfolderList> m_listed;
    bool m_subfoldersOffered = false;  // for listing ahead, by the thread that listed them
    std::shared_ptr<const platform::HeldFolder> m_held;
    std::string m_path;
};

}  // namespace trawlet::search
