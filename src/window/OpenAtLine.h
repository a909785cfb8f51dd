#pragma once
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "window/EditorCommand.h"

namespace trawlet::window {

struct KnownEditor;

// The editor "Otevřít na řádku" and Ctrl+Enter open a hit in, chosen afresh each time from
// what the desktop says now: the user's own command (recent.ini, key editor) when there is
// one; else the desktop's default application for the file's type, when it is an editor we
// know how to give a line to, else the same for text/plain; else the editor that $VISUAL or
// $EDITOR names, when we know it; else the first known editor on PATH. A terminal editor
// (Vim, Neovim, nano) runs inside the desktop's terminal.
struct EditorChoice {
    enum class Kind { None, UserCommand, Known } kind = Kind::None;
    std::string userCommand;
    const KnownEditor* editor = nullptr;
    std::string program;                // the known editor's executable
    std::vector<std::string> terminal;  // the terminal and its options before the command
    // For the menu item's tooltip: which editor, or why there is none.
    QString description;
};
EditorChoice chooseEditor(const std::string& file, const std::string& userCommand);

// The row's hit in the units editors take: the hit line is read by the search's line
// reader, so that its 1-based byte `position` becomes a column in characters. `wholeWord`
// says the row was found as a whole word, where the position is that of the space in front
// of the word: the column is then the word's own. An unreadable line keeps the byte count.
HitSpot hitSpot(const std::string& file, std::int64_t line, std::int64_t position, bool wholeWord);

// The whole argument vector that opens `file` at `spot` with `choice`, the program first;
// or the refusal of the user's command.
EditorCommand editorCommand(const EditorChoice& choice, const std::string& file,
                            const HitSpot& spot);

// The command as a message shows it: the arguments with blanks between, each that holds a
// blank or a quote in quotes.
QString commandText(const std::vector<std::string>& arguments);

}  // namespace trawlet::window
