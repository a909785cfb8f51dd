#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::window {

// The desktop's applications as the freedesktop.org rules describe them, read by our own
// code from the files every desktop shares: desktop entries (applications/ID under
// $XDG_DATA_HOME and each of $XDG_DATA_DIRS) and the mimeapps.list files that name the
// default application of each file type. Everything is read afresh at each call.

struct DesktopEntry {
    std::string id;                 // "org.gnome.gedit.desktop"
    std::vector<std::string> exec;  // its Exec key, split, field codes left in
    bool terminal = false;          // Terminal=true: the program runs inside a terminal
};

// The installed entry of `id`: found, not Hidden, with an Exec key, and its TryExec (when
// it has one) on PATH. An id with a '-' is also looked for with the first '-' as a folder
// ("kde4-kate.desktop" as kde4/kate.desktop).
std::optional<DesktopEntry> desktopEntry(std::string_view id);

// The default application for `mimeType`, as `xdg-mime query default` answers: the
// mimeapps.list files in $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications
// and $XDG_DATA_DIRS/applications, in that order, each desktop's own
// ($XDG_CURRENT_DESKTOP-mimeapps.list, lower case) before the common one. The first
// installed entry of a [Default Applications] list wins, unless a file read before it
// removed that association ([Removed Associations]); then the first of the
// [Added Associations]; then, as xdg-mime does, the first of the applications/mimeinfo.cache
// files. Empty when there is none.
std::string defaultApplication(std::string_view mimeType);

// The executable `name` runs as: a name with a separator as it is when it can be run, any
// other looked up on PATH. Empty when there is none.
std::string findProgram(const std::string& name);

// The last part of a program's path: "gedit" for "/usr/bin/gedit".
std::string_view programName(std::string_view program);

}  // namespace trawlet::window
