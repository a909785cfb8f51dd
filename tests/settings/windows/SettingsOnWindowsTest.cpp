// recent.ini on Windows: where an installed copy keeps it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;

namespace {

// An environment variable set for the test's span, then given back its old value.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::optional<std::string>& value) : m_name(name) {
        wchar_t old[32768];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
        if (length > 0 && length < 32768) m_old = std::wstring(old, length);
        if (value) {
            std::wstring wide;
            trawlet::platform::windows::widen(*value, wide);
            ::SetEnvironmentVariableW(name, wide.c_str());
        } else {
            ::SetEnvironmentVariableW(name, nullptr);
        }
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

TEST(SettingsOnWindows, AnExecutableUnderTheProgramFoldersKeepsNoSettingsBesideItself) {
    // The program folders point into a temporary tree, every folder of which we may write,
    // as an elevated run may write Program Files.
    TempTree tree;
    tree.addFolder("Program Files/Trawlet/bin")
        .addFolder("Program Files (x86)/Trawlet")
        .addFolder("W6432/Trawlet")
        .addFolder("Program Files Extra/Trawlet")
        .addFolder("Portable/Trawlet")
        .addFolder("AppData");
    const ScopedVariable appData(L"APPDATA", tree.path("AppData"));
    const ScopedVariable programs(L"ProgramFiles", tree.path("Program Files"));
    const ScopedVariable programs86(L"ProgramFiles(x86)", tree.path("Program Files (x86)") + "\\");
    const ScopedVariable programs64(L"ProgramW6432", tree.path("W6432"));
    const std::string inAppData = tree.path("AppData") + "\\trawlet\\recent.ini";

    const struct {
        const char* name;
        std::string folder;
        std::string ini;
    } kCases[] = {
        {"in a program folder", tree.path("Program Files/Trawlet") + "\\", inAppData},
        {"deeper in one", tree.path("Program Files/Trawlet/bin") + "\\", inAppData},
        {"in the folder itself", tree.path("Program Files") + "\\", inAppData},
        {"the 32-bit programs", tree.path("Program Files (x86)/Trawlet") + "\\", inAppData},
        {"the 64-bit programs", tree.path("W6432/Trawlet") + "\\", inAppData},
        {"another letter case",
         trawlet::testing::utf8Of(trawlet::testing::fsPath(tree.path("PROGRAM FILES/trawlet"))) +
             "\\",
         inAppData},
        {"slashes", tree.path("Program Files/Trawlet") + "/", inAppData},
        {"a folder whose name only begins so", tree.path("Program Files Extra/Trawlet") + "\\",
         tree.path("Program Files Extra/Trawlet") + "\\recent.ini"},
        {"a folder of its own", tree.path("Portable/Trawlet") + "\\",
         tree.path("Portable/Trawlet") + "\\recent.ini"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trawlet::settings::recentIniPathFor(c.folder), c.ini);
    }
}

}  // namespace
