#pragma once
// Helpers shared by the tests of recent.ini: a sample state, reading a file back, a refused
// save, and the fixture of the tests that need an unprivileged user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/RecentSettings.h"
#include "support/System.h"

namespace trawlet::settings::fixture {

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
    std::vector<std::string> items;
    for (int i = from; i <= to; ++i) items.push_back(prefix + std::to_string(i));
    return items;
}

inline const RecentState kSample{
    .path = "/home/jana/Poznámky",
    .masks = {"*.*", "*.txt"},
    .texts = {"alpha", "beta gamma", "", "řekl \"ne\", pak"},
    .subdir = true,
    .caseSensitive = false,
    .word = true,
};

// kSample as a save writes it into an empty file.
inline const std::string kSampleText =
    "[recent]\r\n"
    "path=/home/jana/Poznámky\r\n"
    "mask=*.*,*.txt\r\n"
    "text=alpha,\"beta gamma\",,\"řekl \"\"ne\"\", pak\"\r\n"
    "subdir=1\r\n"
    "casesenitive=0\r\n"
    "word=1\r\n"
    "encoding=0\r\n";

// A failed save names the file, and leaves whatever was on disk as it was.
inline void expectRefused(const std::string& path, const std::string& before) {
    try {
        saveRecent(path, kSample);
        ADD_FAILURE() << "saved to " << path;
    } catch (const SettingsWriteError& error) {
        EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
    }
    EXPECT_EQ(slurp(path), before);
}

// Permission checks: root bypasses them, so these run as an ordinary user (see CMakeLists).
class UnprivilegedSave : public ::testing::Test {
protected:
    void SetUp() override { TRAWLET_SKIP_IF(trawlet::testing::withoutPermissionBits()); }
};

}  // namespace trawlet::settings::fixture
