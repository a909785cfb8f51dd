#pragma once
#include <string>
#include <string_view>

#include "io/ByteSource.h"
#include "search/SearchHost.h"

namespace trawlet::testing {

// The scan of one file one line at a time, with a turn at every point where one may come:
// before each line is read, after a whole-word test that needed the space in front of the
// word, and after each line. The options are read on every line, after its turn; a stop seen
// after a turn ends the scan, the line just read unrecorded. The block scanner finds the
// same hits with turns by the clock; this scan serves the reference walk (ReferenceWalk).
// `text` is the search text held for the file; `decoded` says that the source is DecodedText.
// Throws what the source throws.
void scanLineByLine(io::ByteSource& source, search::SearchHost& host, std::string_view file,
                    std::string text, bool decoded = false);

}  // namespace trawlet::testing
