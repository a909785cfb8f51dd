#pragma once
// The comma list in which recent.ini keeps each history: items separated by commas (or
// blanks when read), an item quoted when it holds a blank, a control character, a comma or
// a quotation mark. Works on bytes; UTF-8 lead and trail bytes (0x80 and up) are ordinary
// item bytes, so a multi-byte character never splits an item or starts a quote.
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::settings {

// The list as one value. readCommaList(writeCommaList(items)) == items for every list.
std::string writeCommaList(const std::vector<std::string>& items);

// Every text reads as some list; there is no syntax error.
std::vector<std::string> readCommaList(std::string_view value);

}  // namespace trawlet::settings
