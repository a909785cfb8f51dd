#pragma once
#include <memory>
#include <string>
#include <string_view>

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
class WalkCursor {
public:
    enum class Step {
        Folder,      // a folder's walk begins: path() is the folder, child() tells a sub-folder
        File,        // a matching file: path() is its path as the walk names it
        Subfolders,  // the folder's files are done: answer() whether its sub-folders are walked
        Done,        // the walk has returned
    };
    struct Level;
    using Position = std::shared_ptr<const Level>;

    // The walk of `folder` (a separator is added when it lacks one) with the mask as typed.
    // With holdFolders, each file's folder is held for other threads (fileFolder()).
    WalkCursor(const std::string& folder, std::string_view mask, bool holdFolders);
    ~WalkCursor();
    WalkCursor(const WalkCursor&) = delete;
    WalkCursor& operator=(const WalkCursor&) = delete;

    // The next step. After Subfolders, answer() must come first.
    Step next();
    void answer(bool subfolders);

    const std::string& path() const { return m_path; }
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

    std::string m_mask;        // as typed: listed at the top
    std::string m_deeperMask;  // its name part: listed below
    std::string m_maskFolder;  // its folder part: the top's files are named with it
    bool m_holdFolders;
    Position m_top;  // the folder the walk is in; null when it has returned
    Phase m_phase = Phase::Enter;
    std::unique_ptr<FilePass> m_files;        // while the current folder's files are handed out
    std::unique_ptr<SubfolderList> m_listed;  // its sub-folders, when the file pass read them
    std::shared_ptr<const platform::HeldFolder> m_held;
    std::string m_path;
};

}  // namespace trawlet::search
