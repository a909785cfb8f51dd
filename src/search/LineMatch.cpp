/*
 * Finds a line's hit by plain byte search, with positions from 1 so that 0 can mean no hit.
 */
#include "search/LineMatch.h"

#include <string>

namespace trawlet::search {

std::int64_t findIn(std::string_view needle, std::string_view line) {
    if (needle.empty() || line.empty() || needle.size() > line.size()) return 0;
    const auto at = line.find(needle);
    return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

bool needsLeadingSpace(std::string_view text, std::string_view line) {
    return findIn(text, line) != 1;
}

std::int64_t hitPosition(std::string_view text, std::string_view line, bool wholeWord) {
    if (!wholeWord) return findIn(text, line);
    std::string needle;
    needle.reserve(text.size() + 2);
    // For the text "cat", the line "cat sat" is searched for "cat " and gives 1, while "a cat sat"
    // is searched for " cat " and gives 2.
    if (needsLeadingSpace(text, line)) needle += ' ';
    needle.append(text);
    needle += ' ';
    return findIn(needle, line);
}

}  // namespace trawlet::search
