#pragma once
#include <string>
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
};

// Where recent.ini lives: beside the executable, or in the user's configuration folder
// when that folder cannot hold it. Decided once, at the first call.
std::string recentIniPath();

// Reads the file; a missing or unreadable file gives the defaults. Never throws.
RecentState loadRecent(const std::string& iniPath);

// Appends item unless an equal one (letter case ignored) is there, then keeps the newest 30.
void updateHistory(std::vector<std::string>& items, const std::string& item);

// Writes the six keys in their order. Throws SettingsWriteError ("Unable to write to %s")
// at the first write that fails; keys written before stay written.
void saveRecent(const std::string& iniPath, const RecentState& state);

}  // namespace trawlet::settings
