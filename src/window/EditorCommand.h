#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::window {

// Where a hit is, in the units each editor's command line may ask for. Made by hitSpot
// (OpenAtLine.h) from the row and the hit line as the line reader gives it.
struct HitSpot {
    std::int64_t line = 1;        // 1-based
    std::int64_t column = 1;      // 1-based, in characters of the line (a tab is one)
    std::int64_t byteColumn = 1;  // 1-based, in bytes of the line
    bool tabBefore = false;       // a tab precedes the hit, so screen columns differ
};

// Splits `line` into arguments by the quoting rules of a desktop entry's Exec key: blanks
// (space, tab, line feed) separate arguments; a double-quoted part is one argument with its
// blanks, in which a backslash takes the next character as it is (`\"`, `\\`, `\$`, `` \` ``).
// Nothing else is special: no shell ever sees the result. Empty when a quote is not closed.
std::optional<std::vector<std::string>> splitExecLine(std::string_view line);

// A file name as an editor's argument: a relative name that begins with '-' gets "./" in
// front, so that no name can be taken for an option. Every other name is left as it is.
std::string fileArgument(const std::string& file);

// The user's editor command (recent.ini, key `editor`) for `file` at `spot`: split as
// splitExecLine does, then in every argument %f becomes the file (as fileArgument gives it),
// %l the line, %c the column in characters and %% a single %. Substituting after the split
// keeps the file inside the argument that names it, whatever bytes it holds. Without %f, with
// an open quote, with no program or with another %-code the command is refused: `refusal`
// holds the Czech message and `arguments` is empty.
struct EditorCommand {
    std::vector<std::string> arguments;
    std::string refusal;
};
EditorCommand userEditorCommand(std::string_view command, const std::string& file,
                                const HitSpot& spot);

}  // namespace trawlet::window
