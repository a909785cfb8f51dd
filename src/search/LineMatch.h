#pragma once
#include <cstdint>
#include <string_view>

namespace trawlet::search {

// find(needle, line): the 1-based index of the needle's first occurrence, bytes compared
// exactly; 0 when it does not occur, is empty, is longer than the line, or the line is empty.
std::int64_t findIn(std::string_view needle, std::string_view line);

// The hit position of one line (0: no hit). Without whole word it is the text's first
// occurrence. With whole word a line that begins with the text looks for the text and a
// space; any other line looks for a space, the text and a space, and the position is that
// of the leading space. Both arguments are already folded when case does not matter.
std::int64_t hitPosition(std::string_view text, std::string_view line, bool wholeWord);

// Whether a whole-word test of this line needs the space in front of the word, which is
// where the line-by-line scan gives the event loop an extra turn.
bool needsLeadingSpace(std::string_view text, std::string_view line);

}  // namespace trawlet::search
