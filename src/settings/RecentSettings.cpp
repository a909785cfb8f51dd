#include "settings/RecentSettings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/win32.h"
#include "settings/CommaList.h"
#include "settings/IniFile.h"
#include "settings/SafeFile.h"

namespace trawlet::settings {

namespace {

constexpr std::string_view kSection = "recent";
constexpr std::string_view kPath = "path";
constexpr std::string_view kMask = "mask";
constexpr std::string_view kText = "text";
constexpr std::string_view kSubdir = "subdir";
constexpr std::string_view kCaseSensitive = "casesenitive";  // the file's own spelling
constexpr std::string_view kWord = "word";
constexpr std::string_view kEncoding = "encoding";
constexpr std::string_view kEditor = "editor";      // the user's, never written
constexpr std::string_view kCodePage = "codepage";  // the user's too
constexpr std::string_view kFileName = "recent.ini";
// The keys a load reads; a save writes the first seven.
constexpr std::array<std::string_view, 9> kKeys = {
    kPath, kMask, kText, kSubdir, kCaseSensitive, kWord, kEncoding, kEditor, kCodePage};

// Paths are UTF-8 bytes on every system: a path is made from them and read back as them,
// never through a code page of the system's. Throws when the system cannot hold the path.
std::filesystem::path pathOf(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string absolute(const std::string& path) {
    try {
        std::error_code error;
        const auto full = std::filesystem::absolute(pathOf(path), error);
        if (error) return path;
        const std::u8string text = full.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return path;
    }
}

std::string folded(std::string_view text) {
    std::string out(text);
    if (!out.empty()) platform::CharLowerBuffA(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

void appendUnlessPresent(std::vector<std::string>& items, const std::string& item) {
    const std::string candidate = cutHistoryItem(item);
    const std::string key = folded(candidate);
    const bool present = std::any_of(items.begin(), items.end(),
                                     [&](const std::string& old) { return folded(old) == key; });
    if (!present) items.push_back(candidate);
}

void keepNewest(std::vector<std::string>& items) {
    if (items.size() <= kMaxHistoryItems) return;
    items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(kMaxHistoryItems));
}

std::string executableFolder() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const auto size = static_cast<DWORD>(buffer.size());
        const DWORD n = platform::GetModuleFileNameA(nullptr, buffer.data(), size);
        if (n == 0) return {};
        if (n < buffer.size() - 1) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= (1u << 16)) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::size_t cut = buffer.size();
    while (cut > 0 && !platform::isFolderDelimiter(buffer[cut - 1])) --cut;
    return buffer.substr(0, cut);  // with its separator
}

// An installed executable gets no file beside it, even where it could write one: root can
// write /usr/bin. Installed means its folder is named bin and the install's desktop entry is
// in the share folder beside it, as cmake --install and the package put them, whatever the
// prefix (/usr, /usr/local, /opt/trawlet, ~/.local, a staging folder); or its folder is one
// of the system's own program folders, which a copy put there by hand must not litter either.
// A build folder or a folder of its own has neither.
bool installedIn(const std::string& exeFolder) {
    std::string folder = exeFolder;
    while (folder.size() > 1 && platform::isFolderDelimiter(folder.back())) folder.pop_back();
    if (safefile::inSystemProgramFolder(folder)) return true;
    try {
        const std::filesystem::path bin = pathOf(folder);
        if (bin.filename() != "bin") return false;
        std::error_code error;
        return std::filesystem::is_regular_file(
            bin.parent_path() / "share" / "applications" / "trawlet.desktop", error);
    } catch (const std::exception&) {
        return false;
    }
}

std::string decidePath() { return recentIniPathFor(executableFolder()); }

std::mutex g_pathMutex;
std::optional<std::string> g_path;

}  // namespace

SettingsWriteError::SettingsWriteError(const std::string& iniPath, int systemError)
    : std::runtime_error("Unable to write to " + iniPath), m_systemError(systemError) {}

std::string cutHistoryItem(std::string_view item) { return cutUtf8(item, kMaxItemLength); }

std::string recentIniPathFor(const std::string& exeFolder) {
    const std::string beside = exeFolder + std::string(kFileName);
    if (!exeFolder.empty() && !installedIn(exeFolder) && safefile::folderWritable(exeFolder)) {
        return beside;
    }
    const std::string config = safefile::userConfigFolder();
    if (!config.empty()) {
        const std::string sep(1, platform::kPathSeparator);
        return config + sep + "trawlet" + sep + std::string(kFileName);
    }
    // No home folder at all: the only place left, which a save then reports if it cannot
    // write there.
    return beside;
}

std::string recentIniPath() {
    std::lock_guard guard(g_pathMutex);
    if (!g_path) g_path = decidePath();
    return *g_path;
}

void setRecentIniPath(std::string path) {
    std::lock_guard guard(g_pathMutex);
    if (path.empty()) {
        g_path.reset();
    } else {
        g_path = absolute(path);
    }
}

bool parseOption(std::string_view value) {
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    unsigned base = 10;
    if (value.starts_with("$")) {
        base = 16;
        value.remove_prefix(1);
    } else if (value.starts_with("0x") || value.starts_with("0X")) {
        base = 16;
        value.remove_prefix(2);
    } else if (value.starts_with("x") || value.starts_with("X")) {
        base = 16;
        value.remove_prefix(1);
    }
    if (value.empty()) return false;
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t number = 0;
    for (const char c : value) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        number = number * base + digit;
        if (number > limit) return false;
    }
    return number != 0;
}

RecentState loadRecent(const std::string& iniPath) {
    RecentState state;
    try {
        std::vector<std::optional<std::string>> values;
        const auto status = safefile::read(iniPath, [&](io::RewindableSource& file) {
            values = IniFile(file).values(kSection, kKeys);
        });
        if (status != safefile::ReadStatus::Ok) return state;
        const auto text = [&](std::string_view key) {
            const auto at = std::find(kKeys.begin(), kKeys.end(), key) - kKeys.begin();
            return safefile::valueText(
                values[static_cast<std::size_t>(at)].value_or(std::string()));
        };
        state.path = text(kPath);
        state.masks = readCommaList(text(kMask));
        state.texts = readCommaList(text(kText));
        state.subdir = parseOption(text(kSubdir));
        state.caseSensitive = parseOption(text(kCaseSensitive));
        state.word = parseOption(text(kWord));
        state.encoding = parseOption(text(kEncoding));
        state.editor = text(kEditor);
        state.codePage = text(kCodePage);
    } catch (...) {
        // A read error or no memory: the defaults, as for an unreadable file.
        return RecentState{};
    }
    return state;
}

void updateHistory(std::vector<std::string>& items, const std::string& item) {
    appendUnlessPresent(items, item);
    keepNewest(items);
}

void updateHistories(RecentState& state, const std::string& mask, const std::string& text) {
    appendUnlessPresent(state.masks, mask);
    appendUnlessPresent(state.texts, text);
    keepNewest(state.texts);
    keepNewest(state.masks);
}

void saveRecent(const std::string& iniPath, const RecentState& state) {
    const std::string fullPath = absolute(iniPath);
    int error = 0;
    try {
        const std::string masks = writeCommaList(state.masks);
        const std::string texts = writeCommaList(state.texts);
        const auto option = [](bool on) { return on ? "1" : "0"; };
        const IniFile::Setting settings[] = {
            {kPath, state.path},
            {kMask, masks},
            {kText, texts},
            {kSubdir, option(state.subdir)},
            {kCaseSensitive, option(state.caseSensitive)},
            {kWord, option(state.word)},
            {kEncoding, option(state.encoding)},
        };
        error = safefile::replace(fullPath, [&](io::RewindableSource& current, io::ByteSink& out) {
            IniFile(current).write(out, kSection, settings);
        });
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (const std::exception&) {
        error = EIO;
    }
    if (error != 0) throw SettingsWriteError(fullPath, error);
}

}  // namespace trawlet::settings
