#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/EditorCommand.h"

namespace trawlet::window {

// How an editor's command line counts the column it is given.
enum class ColumnCount {
    None,            // it takes a line only
    Characters,      // 1-based characters, a tab one of them
    ScreenFromOne,   // 1-based screen columns: a tab spans up to the editor's tab stop
    ScreenFromZero,  // 0-based screen columns
    BytesFromZero,   // 0-based bytes of the line
};

// A text editor whose command line we know how to give a line to. Each entry was checked
// against the editor's own --help, manual page or documentation, and where Debian has the
// editor by starting it at a known line and column and looking where the cursor stood.
struct KnownEditor {
    std::string_view name;                     // as messages and tooltips name it
    std::vector<std::string_view> desktopIds;  // its desktop entries' ids
    std::vector<std::string_view> programs;    // its executables' names, the usual one first
    bool terminal;                             // runs inside a terminal
    ColumnCount column;
    // The arguments after the program, %f the file, %l the line, %c the column as the
    // editor counts it; empty when the editor takes no line at all.
    std::vector<std::string_view> atColumn;
    // The same where no column can be given (a tab before the hit, for screen columns).
    std::vector<std::string_view> atLine;
    // Whether being on PATH is enough to be chosen as the first installed editor. Not for an
    // executable that may be built without a window (emacs from emacs-nox): that one is used
    // when the desktop names it or $VISUAL or $EDITOR does.
    bool chosenFromPath = true;
};

// Every editor we know, GUI editors first in the order the first installed one is chosen.
const std::vector<KnownEditor>& knownEditors();
// The editor a desktop entry id (as "org.gnome.gedit.desktop") or an executable's name (as
// "gedit", without its folder) belongs to; null when we do not know it.
const KnownEditor* editorForDesktopId(std::string_view id);
// For a program that runs both ways (emacs), `terminal` says which entry is wanted.
const KnownEditor* editorForProgram(std::string_view program, bool terminal = false);

// The arguments after the program that open `file` at `spot` in `editor`; none for an
// editor that takes no line.
std::optional<std::vector<std::string>> knownEditorArguments(const KnownEditor& editor,
                                                             const std::string& file,
                                                             const HitSpot& spot);

}  // namespace trawlet::window
