/*
 * Compares a name with the known code page spellings in turn until one fits.
 */
#include "search/FileEncoding.h"

#include <cctype>

namespace trawlet::search {

namespace {
// Folds only `a`, so `b` must already be lower case.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Without the cast, a negative char passed to tolower would be undefined behaviour.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}
}  // namespace

std::optional<FileEncoding> codePageNamed(std::string_view name) {
    if (sameLetters(name, "windows-1250")) return FileEncoding::Windows1250;
    if (sameLetters(name, "iso-8859-2")) return FileEncoding::Iso88592;
    return std::nullopt;
}

}  // namespace trawlet::search
