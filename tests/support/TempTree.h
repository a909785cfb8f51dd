#pragma once
// A temporary folder tree built by a test and removed when the test ends. Paths are UTF-8
// and use the system's separator, as the program's own paths do; relative paths given to it
// may use `/` on every system.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win32.h"
#include "support/System.h"

namespace trawlet::testing {

// A path from UTF-8 bytes, and back: never through a code page of the system's.
inline std::filesystem::path fsPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).make_preferred();
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class TempTree {
public:
    TempTree() {
        const auto base = std::filesystem::temp_directory_path();
        std::random_device random;
        for (int attempt = 0;; ++attempt) {
            const auto candidate = base / ("trawlet-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                m_root = candidate;
                break;
            }
            if (attempt == 100) throw std::runtime_error("cannot make a temporary folder");
        }
    }
    ~TempTree() { removeTree(m_root); }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Writes a file (relative path, folders made as needed) with exactly these bytes.
    TempTree& add(std::string_view relative, std::string_view bytes) {
        const auto path = m_root / fsPath(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + utf8Of(path));
        return *this;
    }
    TempTree& addFolder(std::string_view relative) {
        std::filesystem::create_directories(m_root / fsPath(relative));
        return *this;
    }

    // The root without a trailing separator, and a path below it.
    std::string root() const { return utf8Of(m_root); }
    std::string path(std::string_view relative) const { return utf8Of(m_root / fsPath(relative)); }

private:
    std::filesystem::path m_root;
};

// `text` with the root and its separator taken off wherever it occurs, and the system's
// separators written as `/`, so that a test compares one text on every system. Unchanged
// when root is empty.
inline std::string relativeTo(const std::string& root, std::string_view text) {
    if (root.empty()) return std::string(text);
    const std::string prefix = root + trawlet::platform::kPathSeparator;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(prefix, from)) != std::string_view::npos;) {
        out.append(text, from, at - from);
        from = at + prefix.size();
    }
    out.append(text, from);
    std::replace(out.begin(), out.end(), trawlet::platform::kPathSeparator, '/');
    return out;
}

}  // namespace trawlet::testing
