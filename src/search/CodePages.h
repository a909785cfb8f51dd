#pragma once
#include "search/FileEncoding.h"

namespace trawlet::search {

// The Unicode code points of the bytes 0x80 to 0xFF of a legacy page (Windows-1250 for
// anything but Iso88592), U+FFFD where the page leaves a byte undefined. The bytes below
// 0x80 are ASCII in both pages. Tables of our own rather than the system's iconv: Windows has
// none, a table needs no locale and no state, and a byte costs one look-up.
const char16_t* upperHalf(FileEncoding encoding);

}  // namespace trawlet::search
