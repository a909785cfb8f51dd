// The verbatim form of the paths the Windows layer opens and lists: the system takes them as
// given, so the layer itself must resolve what the system would (`.`, `..`, doubled
// separators, the current folder) and keep every name as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "platform/windows/WideText.h"

namespace {

// A refusal comes back as text that no expected path equals, so one string comparison checks both
// the result and the refusal.
std::string verbatim(const std::string& path) {
    std::wstring wide;
    if (!trawlet::platform::windows::verbatimPath(path, wide)) return "(refused)";
    return trawlet::platform::windows::narrow(wide);
}

TEST(VerbatimPath, ResolvesWhatTheSystemWouldAndKeepsEveryName) {
    const struct {
        const char* name;
        const char* path;
        // Worked through for the third case: in C:\a\.\b\\..\c the dot and the empty part vanish
        // and .. takes b away, which leaves C:\a\c behind the prefix.
        const char* expected;
    } kCases[] = {
        {"a drive path", "C:\\a\\b.txt", "\\\\?\\C:\\a\\b.txt"},
        {"slashes", "C:/a/b.txt", "\\\\?\\C:\\a\\b.txt"},
        {"dots and doubled separators", "C:\\a\\.\\b\\\\..\\c", "\\\\?\\C:\\a\\c"},
        {"no climbing above the drive", "C:\\..\\..\\a", "\\\\?\\C:\\a"},
        {"a trailing separator stays", "C:\\a\\", "\\\\?\\C:\\a\\"},
        {"names the system rewrites", "C:\\x.\\aux.c", "\\\\?\\C:\\x.\\aux.c"},
        {"trailing dots and spaces", "C:\\a\\b.txt. ", "\\\\?\\C:\\a\\b.txt. "},
        {"a network path", "\\\\server\\share\\a\\..\\b", "\\\\?\\UNC\\server\\share\\b"},
        {"no climbing above the share", "\\\\server\\share\\..\\b", "\\\\?\\UNC\\server\\share\\b"},
        {"verbatim already", "\\\\?\\C:\\a\\..\\b.", "\\\\?\\C:\\a\\..\\b."},
        {"a device path", "\\\\.\\C:", "\\\\.\\C:"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verbatim(c.path), c.expected);
    }
}

TEST(VerbatimPath, RelativePathsStartAtTheCurrentFolder) {
    wchar_t current[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(length, 0u);
    std::string folder = trawlet::platform::windows::narrow(std::wstring_view(current, length));
    // A drive's root already ends in a backslash, other folders do not; with exactly one here,
    // names can be appended directly.
    if (!folder.ends_with('\\')) folder += '\\';
    EXPECT_EQ(verbatim("a\\..\\b.txt."), "\\\\?\\" + folder + "b.txt.");
    EXPECT_EQ(verbatim("\\a"), "\\\\?\\" + folder.substr(0, 3) + "a");
    // A drive letter without a separator is relative to that drive's current folder, so C:b in
    // C:\work is C:\work\b, not C:\b.
    EXPECT_EQ(verbatim(folder.substr(0, 2) + "b"), "\\\\?\\" + folder + "b");
    EXPECT_EQ(verbatim("\xFF"), "(refused)");
}

}  // namespace
