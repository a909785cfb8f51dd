#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::settings {

// What the settings file remembers, as the window's controls hold it.
struct RecentState {
    std::string path;                // folder edit's text (UTF-8 bytes)
    std::vector<std::string> masks;  // mask box items, oldest first
    std::vector<std::string> texts;  // text box items, oldest first
    bool subdir = false;
    bool caseSensitive = false;
    bool word = false;
    bool encoding = false;  // every file in its own encoding (key encoding)
    // The user's own editor command (key editor), read only: the program never writes it,
    // and saveRecent keeps its line as it keeps every line that is not one of the six keys.
    std::string editor{};
    // The legacy code page for lines that are not UTF-8 (key codepage), read only as editor
    // is: windows-1250 or iso-8859-2; anything else, or none, stands for Windows-1250.
    std::string codePage{};

    bool operator==(const RecentState&) const = default;
};

// A save that could not be written: "Unable to write to " and the file's full path.
class SettingsWriteError : public std::runtime_error {
public:
    SettingsWriteError(const std::string& iniPath, int systemError);
    // The errno value (POSIX) behind the failure, for diagnostics; not part of the message.
    int systemError() const noexcept { return m_systemError; }

private:
    int m_systemError;
};

// A history keeps its newest kMaxHistoryItems items after every update.
inline constexpr std::size_t kMaxHistoryItems = 30;
// The combo boxes hold items of at most this many bytes. A longer mask or search text is cut
// to it (never inside a UTF-8 character) before it enters a history; the search itself uses
// the whole text.
inline constexpr std::size_t kMaxItemLength = 4095;
std::string cutHistoryItem(std::string_view item);

// Where recent.ini lives: beside the executable when that folder is writable and is not an
// install's bin folder, else $XDG_CONFIG_HOME/trawlet/recent.ini, else
// ~/.config/trawlet/recent.ini (the folders are created by the first save). Decided once, at
// the first call, by recentIniPathFor(the running executable's folder).
std::string recentIniPath();
// The same choice for an executable in exeFolder (ending in its separator). Installed means
// that exeFolder is a folder named bin with share/applications/trawlet.desktop beside it, or
// one of the system's program folders (/usr/bin, /usr/local/bin, /bin and their sbin).
std::string recentIniPathFor(const std::string& exeFolder);
// Replaces whatever recentIniPath() decided or would decide (tests, scripts); an empty path
// goes back to deciding afresh at the next call.
void setRecentIniPath(std::string path);

// Reads the file, of any size, up to the end of its [recent] section (the six keys, encoding,
// editor and codepage); a missing, unreadable
// or garbled file, or a link that is not to be followed (see safefile::read), gives the
// defaults, a garbled one what can be read of it. Never throws.
RecentState loadRecent(const std::string& iniPath);

// Appends item (cut to kMaxItemLength) unless an equal one is there, letter case ignored
// (Czech and other non-ASCII letters included), then keeps the newest kMaxHistoryItems.
// Lists read from the file are not shortened until their next update.
void updateHistory(std::vector<std::string>& items, const std::string& item);
// The window's order at a search start: the mask appended, then the text; the texts cut,
// then the masks. Same result as updateHistory(masks, mask) then updateHistory(texts, text).
void updateHistories(RecentState& state, const std::string& mask, const std::string& text);

// Writes the six keys in their order (path, mask, text, subdir, casesenitive, word), then
// encoding, keeping every other line of the file, whatever its size. All go in one atomic
// replacement, so a
// failure changes nothing on disk: it throws SettingsWriteError and the old file stays whole.
// Also refused: a link not to be followed (see safefile::replace) and a lock that another
// holder keeps for longer than safefile::kLockWait. The caller's state is untouched either way.
void saveRecent(const std::string& iniPath, const RecentState& state);

// An option's value: true for a whole number other than zero (decimal with an optional
// sign, or hexadecimal behind "$", "x" or "0x"; within 32 bits), false for anything else.
bool parseOption(std::string_view value);

}  // namespace trawlet::settings
