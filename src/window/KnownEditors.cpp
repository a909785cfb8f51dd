#include "window/KnownEditors.h"

#include <algorithm>

namespace trawlet::window {

// How each entry was checked (Debian 12's versions where Debian has them):
// - gedit 44, Kate and KWrite 22.12, Mousepad 0.5.10, Geany 1.38, Pluma 1.26: started under
//   Xvfb on a file whose hit line holds tabs and two-byte letters, the cursor read off the
//   window; the options as their --help and manual pages name them.
// - Vim 9.0 and Neovim 0.7.2: run headless with the same arguments, the cursor read back.
// - nano 7.2: run in a terminal, the cursor's place asked for with Ctrl+C.
// - Emacs 28.2: run in batch mode on the same file, the point read back.
// - GNOME Text Editor 43: its --help names no line option, and "+12:3" opens as a file.
// - Xed, VS Code, VSCodium and Sublime Text (not in Debian): their documentation.
const std::vector<KnownEditor>& knownEditors() {
    using C = ColumnCount;
    static const std::vector<KnownEditor> kEditors = {
        {"gedit",
         {"org.gnome.gedit.desktop", "gedit.desktop"},
         {"gedit"},
         false,
         C::Characters,
         {"+%l:%c", "%f"},
         {"+%l", "%f"}},
        {"Kate",
         {"org.kde.kate.desktop", "kate.desktop"},
         {"kate"},
         false,
         C::Characters,
         {"--line", "%l", "--column", "%c", "%f"},
         {"--line", "%l", "%f"}},
        {"KWrite",
         {"org.kde.kwrite.desktop", "kwrite.desktop"},
         {"kwrite"},
         false,
         C::Characters,
         {"--line", "%l", "--column", "%c", "%f"},
         {"--line", "%l", "%f"}},
        {"Mousepad",
         {"org.xfce.mousepad.desktop", "mousepad.desktop"},
         {"mousepad"},
         false,
         C::ScreenFromZero,
         {"--line=%l", "--column=%c", "%f"},
         {"--line=%l", "%f"}},
        {"Geany",
         {"geany.desktop", "org.geany.Geany.desktop"},
         {"geany"},
         false,
         C::BytesFromZero,
         {"--line=%l", "--column=%c", "%f"},
         {"--line=%l", "%f"}},
        {"Pluma", {"pluma.desktop"}, {"pluma"}, false, C::None, {}, {"+%l", "%f"}},
        {"Xed",
         {"org.x.editor.desktop", "xed.desktop"},
         {"xed"},
         false,
         C::None,
         {},
         {"+%l", "%f"}},
        {"Visual Studio Code",
         {"code.desktop", "code-oss.desktop", "visual-studio-code.desktop",
          "com.visualstudio.code.desktop"},
         {"code", "code-oss"},
         false,
         C::Characters,
         {"--goto", "%f:%l:%c"},
         {"--goto", "%f:%l"}},
        {"VSCodium",
         {"codium.desktop", "vscodium.desktop", "com.vscodium.codium.desktop"},
         {"codium"},
         false,
         C::Characters,
         {"--goto", "%f:%l:%c"},
         {"--goto", "%f:%l"}},
        {"Sublime Text",
         {"sublime_text.desktop", "com.sublimetext.three.desktop"},
         {"subl", "sublime_text"},
         false,
         C::Characters,
         {"%f:%l:%c"},
         {"%f:%l"}},
        {"Emacs",
         {"emacs.desktop", "emacsclient.desktop"},
         {"emacs"},
         false,
         C::ScreenFromOne,
         {"+%l:%c", "%f"},
         {"+%l", "%f"},
         false},
        {"GNOME Text Editor",
         {"org.gnome.TextEditor.desktop"},
         {"gnome-text-editor"},
         false,
         C::None,
         {},
         {}},
        // Vim and Neovim count characters in setcursorcharpos(); "--" ends their options.
        {"Vim",
         {"vim.desktop"},
         {"vim", "vim.basic", "vim.tiny", "vi"},
         true,
         C::Characters,
         {"+call setcursorcharpos(%l,%c)", "--", "%f"},
         {"+%l", "--", "%f"}},
        {"gVim",
         {"gvim.desktop"},
         {"gvim"},
         false,
         C::Characters,
         {"+call setcursorcharpos(%l,%c)", "--", "%f"},
         {"+%l", "--", "%f"}},
        {"Neovim",
         {"nvim.desktop"},
         {"nvim"},
         true,
         C::Characters,
         {"+call setcursorcharpos(%l,%c)", "--", "%f"},
         {"+%l", "--", "%f"}},
        {"nano",
         {"nano.desktop"},
         {"nano"},
         true,
         C::ScreenFromOne,
         {"+%l,%c", "%f"},
         {"+%l", "%f"}},
        {"Emacs",
         {},
         {"emacs"},
         true,
         C::ScreenFromOne,
         {"-nw", "+%l:%c", "%f"},
         {"-nw", "+%l", "%f"}},
    };
    return kEditors;
}

const KnownEditor* editorForDesktopId(std::string_view id) {
    for (const KnownEditor& editor : knownEditors()) {
        const auto& ids = editor.desktopIds;
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) return &editor;
    }
    return nullptr;
}

const KnownEditor* editorForProgram(std::string_view program, bool terminal) {
    const KnownEditor* found = nullptr;
    for (const KnownEditor& editor : knownEditors()) {
        const auto& names = editor.programs;
        if (std::find(names.begin(), names.end(), program) == names.end()) continue;
        if (editor.terminal == terminal) return &editor;
        if (!found) found = &editor;
    }
    return found;
}

std::optional<std::vector<std::string>> knownEditorArguments(const KnownEditor& editor,
                                                             const std::string& file,
                                                             const HitSpot& spot) {
    std::int64_t column = 0;
    bool withColumn = true;
    switch (editor.column) {
    case ColumnCount::None: withColumn = false; break;
    case ColumnCount::Characters: column = spot.column; break;
    case ColumnCount::ScreenFromOne:
    case ColumnCount::ScreenFromZero:
        // Where the tab stops are is the editor's setting, not ours to guess.
        withColumn = !spot.tabBefore;
        column = spot.column - (editor.column == ColumnCount::ScreenFromZero ? 1 : 0);
        break;
    case ColumnCount::BytesFromZero: column = spot.byteColumn - 1; break;
    }
    const auto& pattern = withColumn ? editor.atColumn : editor.atLine;
    if (pattern.empty()) return std::nullopt;
    std::vector<std::string> arguments;
    for (const std::string_view part : pattern) {
        std::string argument;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] != '%' || i + 1 >= part.size()) {
                argument += part[i];
                continue;
            }
            switch (part[++i]) {
            case 'f': argument += fileArgument(file); break;
            case 'l': argument += std::to_string(spot.line); break;
            case 'c': argument += std::to_string(column); break;
            default: argument += part[i]; break;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace trawlet::window
