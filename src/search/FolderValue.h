#pragma once
#include <string>
#include <string_view>

namespace trawlet::search {

// The folder the search walks: the folder edit's text with every component after the
// first separator replaced by the name the file system stores for it. Each component is
// looked up as a name, never as a pattern, even where it holds `?` or `*`.
std::string folderValue(std::string_view editText);

}  // namespace trawlet::search
