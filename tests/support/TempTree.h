#pragma once
// A temporary folder tree built by a test and removed when the test ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlet::testing {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trawlet-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        // Give back permissions a test took away, so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 m_root, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(m_root.c_str(), 0700);
        std::filesystem::remove_all(m_root, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Writes a file (relative path, folders made as needed) with exactly these bytes.
    TempTree& add(std::string_view relative, std::string_view bytes) {
        const auto path = m_root / std::filesystem::path(std::string(relative));
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
        return *this;
    }
    TempTree& addFolder(std::string_view relative) {
        std::filesystem::create_directories(m_root / std::filesystem::path(std::string(relative)));
        return *this;
    }

    // The root without a trailing separator, and a path below it.
    std::string root() const { return m_root.string(); }
    std::string path(std::string_view relative) const {
        return (m_root / std::filesystem::path(std::string(relative))).string();
    }

private:
    std::filesystem::path m_root;
};

}  // namespace trawlet::testing
