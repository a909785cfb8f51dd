#pragma once
#include <optional>
#include <string_view>

namespace trawlet::search {

// How a search reads the bytes of its files. Bytes is the option off: a file is its raw
// bytes by the line reader's rules. The others are the option on, each naming the legacy
// code page that a line which is not valid UTF-8 is read in (DecodedText).
enum class FileEncoding { Bytes, Windows1250, Iso88592 };

// The legacy page a name stands for, as recent.ini's `codepage` and trawlet-cli's
// --code-page write it (windows-1250, iso-8859-2; letter case ignored); none for another.
std::optional<FileEncoding> codePageNamed(std::string_view name);

}  // namespace trawlet::search
