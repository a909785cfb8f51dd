// recent.ini on Windows: where an installed copy keeps it, and a file that an 8-bit program
// wrote in the system's ANSI code page.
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

// `text` in the system's ANSI code page; empty when a character has no byte there.
std::string inAnsiCodePage(const std::string& text) {
    std::wstring wide;
    trawlet::platform::windows::widen(text, wide);
    BOOL lost = FALSE;
    const int length =
        ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
    if (length <= 0 || lost) return {};
    std::string bytes(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                          length, nullptr, nullptr);
    return bytes;
}

TEST(SettingsOnWindows, AValueInTheAnsiCodePageIsReadInItAndSavedAsUtf8) {
    if (::GetACP() == CP_UTF8) GTEST_SKIP() << "the ANSI code page is UTF-8 here";
    // Letters that Windows-1250 (Czech) and Windows-1252 both have, as the first of the
    // folder's components and of the history items, so that a byte read as UTF-8 garbles
    // them; then a character of Czech only where the code page has it.
    std::string folder = "\u017Dlut\u00FD \u0161\u00E9f";
    std::string text = "p\u0159\u00EDli\u0161";
    if (inAnsiCodePage(text).empty()) text = "\u017E\u00E1dn\u00FD";
    ASSERT_FALSE(inAnsiCodePage(folder).empty());
    ASSERT_FALSE(inAnsiCodePage(text).empty());

    TempTree tree;
    tree.addFolder(folder);
    const std::string path = tree.path(folder);
    tree.add("recent.ini", "[recent]\r\npath=" + inAnsiCodePage(path) + "\r\nmask=*.txt,*." +
                               inAnsiCodePage("\u017E") + "\r\ntext=" + inAnsiCodePage(text) +
                               ",dog\r\n"
                               "subdir=1\r\neditor=" +
                               inAnsiCodePage("\u00E9dit") + " %f\r\n");
    const std::string ini = tree.path("recent.ini");
    const trawlet::settings::RecentState state = trawlet::settings::loadRecent(ini);
    EXPECT_EQ(state.path, path);
    EXPECT_EQ(state.masks, (std::vector<std::string>{"*.txt", "*.\u017E"}));
    EXPECT_EQ(state.texts, (std::vector<std::string>{text, "dog"}));
    EXPECT_TRUE(state.subdir);
    EXPECT_EQ(state.editor, "\u00E9dit %f");

    // A UTF-8 value is taken as it is, even where its bytes are also text of the code page.
    tree.add("utf8.ini", "[recent]\r\npath=" + path + "\r\n");
    EXPECT_EQ(trawlet::settings::loadRecent(tree.path("utf8.ini")).path, path);

    // The next save writes the values it read as UTF-8.
    trawlet::settings::saveRecent(ini, state);
    EXPECT_EQ(trawlet::settings::loadRecent(ini), state);
    std::ifstream in(trawlet::testing::fsPath(ini), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("\r\npath=" + path + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\r\ntext=" + text + ",dog\r\n"), std::string::npos) << saved;
}

}  // namespace
