// Opening a hit at its line: the user's command split and filled in, the known editors'
// command lines, the hit's column read from its line, and which editor the desktop's files
// choose. The window's side (the menu item, Ctrl+Enter) is in TForm1DesktopTest.
#include "window/OpenAtLine.h"

#include "FakeDesktop.h"
#include "support/QtTestApp.h"
#include "support/System.h"
#include "support/TempTree.h"
#include "window/EditorCommand.h"
#include "window/KnownEditors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using trawlet::testing::FakeDesktop;
using trawlet::testing::TempTree;
using trawlet::window::chooseEditor;
using trawlet::window::EditorChoice;
using trawlet::window::editorCommand;
using trawlet::window::HitSpot;
using trawlet::window::hitSpot;
using trawlet::window::splitExecLine;
using trawlet::window::userEditorCommand;
using Arguments = std::vector<std::string>;

TEST(SplitExecLine, BlanksSeparateAndQuotesJoin) {
    const struct {
        const char* name;
        const char* line;
        std::optional<Arguments> arguments;
    } kCases[] = {
        {"blanks of every kind", " a\tb \n c  ", Arguments{"a", "b", "c"}},
        {"a quoted blank", "\"my editor\" x", Arguments{"my editor", "x"}},
        {"a quoted part inside an argument", "--file=\"a b\"c", Arguments{"--file=a bc"}},
        {"escapes inside quotes", R"("say \"hi\" \\ \$HOME \`x\`")",
         Arguments{R"(say "hi" \ $HOME `x`)"}},
        {"an empty quoted argument", "a \"\" b", Arguments{"a", "", "b"}},
        {"shell characters are plain", "a;b|c $(d) 'e f'", Arguments{"a;b|c", "$(d)", "'e", "f'"}},
        {"an open quote", "a \"b c", std::nullopt},
        {"nothing", "  ", Arguments{}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitExecLine(c.line), c.arguments);
    }
}

// Every template with every awkward name: the file is one argument, exactly its bytes, in
// the place of %f, and no name ever becomes an option.
TEST(UserEditorCommand, TheFileIsAlwaysOneArgument) {
    const std::string kFiles[] = {
        "/home/u/a b.txt",     "/home/u/Příliš žluťoučký kůň.txt", "-n.txt",
        "/home/u/tab\there.c", "/home/u/bad\xff\xfe.txt",
    };
    const struct {
        const char* command;
        std::function<Arguments(const std::string& file)> arguments;
    } kTemplates[] = {
        {"gedit +%l:%c %f",
         [](auto& f) {
             return Arguments{"gedit", "+12:3", f};
         }},
        {"\"/opt/My Editor/bin/edit\" --goto=%f:%l:%c",
         [](auto& f) {
             return Arguments{"/opt/My Editor/bin/edit", "--goto=" + f + ":12:3"};
         }},
        {"vim \"+call cursor(%l, %c)\" -- %f",
         [](auto& f) {
             return Arguments{"vim", "+call cursor(12, 3)", "--", f};
         }},
        {"edit %f 100%% %l",
         [](auto& f) {
             return Arguments{"edit", f, "100%", "12"};
         }},
    };
    const HitSpot spot{.line = 12, .column = 3, .byteColumn = 5};
    for (const auto& t : kTemplates) {
        for (const std::string& file : kFiles) {
            SCOPED_TRACE(t.command + std::string(" with ") + file);
            const auto command = userEditorCommand(t.command, file, spot);
            EXPECT_EQ(command.refusal, "");
            const std::string asArgument = file[0] == '-' ? "./" + file : file;
            EXPECT_EQ(command.arguments, t.arguments(asArgument));
        }
    }
}

TEST(UserEditorCommand, RefusesWhatItCannotRun) {
    const struct {
        const char* command;
        const char* why;
    } kCases[] = {
        {"gedit +%l", "neobsahuje %f, místo pro jméno souboru"},
        {"\"gedit %f", "má neuzavřené uvozovky"},
        {"gedit %u", "obsahuje neznámý zástupný znak %u"},
        {"gedit %f %", "obsahuje neznámý zástupný znak %"},
        {" ", "neuvádí žádný program"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        const auto command = userEditorCommand(c.command, "/a.txt", HitSpot{});
        EXPECT_EQ(command.arguments, Arguments{});
        EXPECT_EQ(command.refusal, std::string("Příkaz editoru z recent.ini (klíč editor) ") +
                                       c.why + ": " + c.command);
    }
}

// Each known editor's desktop entry id and what it is started with for line 12, column 3
// (the fifth byte: a two-byte letter comes first). Screen-column editors get no column where
// a tab comes before the hit; an editor that takes no line is never used.
TEST(KnownEditors, ArgumentsForLineTwelveColumnThree) {
    const std::string file = "/home/u/a b.txt";
    const struct {
        const char* id;
        std::optional<Arguments> plain;
        std::optional<Arguments> afterTab;
    } kCases[] = {
        {"org.gnome.gedit.desktop", Arguments{"+12:3", file}, Arguments{"+12:3", file}},
        {"org.kde.kate.desktop", Arguments{"--line", "12", "--column", "3", file},
         Arguments{"--line", "12", "--column", "3", file}},
        {"org.kde.kwrite.desktop", Arguments{"--line", "12", "--column", "3", file},
         Arguments{"--line", "12", "--column", "3", file}},
        {"org.xfce.mousepad.desktop", Arguments{"--line=12", "--column=2", file},
         Arguments{"--line=12", file}},
        {"geany.desktop", Arguments{"--line=12", "--column=4", file},
         Arguments{"--line=12", "--column=4", file}},
        {"pluma.desktop", Arguments{"+12", file}, Arguments{"+12", file}},
        {"org.x.editor.desktop", Arguments{"+12", file}, Arguments{"+12", file}},
        {"code.desktop", Arguments{"--goto", file + ":12:3"}, Arguments{"--goto", file + ":12:3"}},
        {"codium.desktop", Arguments{"--goto", file + ":12:3"},
         Arguments{"--goto", file + ":12:3"}},
        {"sublime_text.desktop", Arguments{file + ":12:3"}, Arguments{file + ":12:3"}},
        {"emacs.desktop", Arguments{"+12:3", file}, Arguments{"+12", file}},
        {"vim.desktop", Arguments{"+call setcursorcharpos(12,3)", "--", file},
         Arguments{"+call setcursorcharpos(12,3)", "--", file}},
        {"nvim.desktop", Arguments{"+call setcursorcharpos(12,3)", "--", file},
         Arguments{"+call setcursorcharpos(12,3)", "--", file}},
        {"nano.desktop", Arguments{"+12,3", file}, Arguments{"+12", file}},
        {"org.gnome.TextEditor.desktop", std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        const auto* editor = trawlet::window::editorForDesktopId(c.id);
        ASSERT_TRUE(editor);
        for (const bool tab : {false, true}) {
            const HitSpot spot{.line = 12, .column = 3, .byteColumn = 5, .tabBefore = tab};
            EXPECT_EQ(trawlet::window::knownEditorArguments(*editor, file, spot),
                      tab ? c.afterTab : c.plain);
        }
    }
    EXPECT_EQ(trawlet::window::editorForDesktopId("org.example.Unknown.desktop"), nullptr);
}

// The column counts characters of the hit line as the line reader gives it (a CR dropped,
// a tab one character); a whole-word row's position is the space in front of the word.
TEST(HitSpot, ColumnInCharactersOfTheHitLine) {
    TempTree tree;
    tree.add("a.txt", "first\r\nžluťoučký kůň\r\n\tx\tdog\nčaj dog\n");
    const struct {
        const char* name;
        std::int64_t line, position;
        bool wholeWord;
        HitSpot spot;
    } kCases[] = {
        {"after two-byte letters", 2, 15, false, {2, 11, 15, false}},
        {"the first byte", 2, 1, false, {2, 1, 1, false}},
        {"after tabs", 3, 4, false, {3, 4, 4, true}},
        {"whole word: the word, not its space", 4, 5, true, {4, 5, 6, false}},
        {"whole word at the line's start", 4, 1, true, {4, 1, 1, false}},
        {"a plain row on a space", 4, 5, false, {4, 4, 5, false}},
        {"a line past the end keeps the row's numbers", 9, 5, false, {9, 5, 5, false}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const HitSpot got = hitSpot(tree.path("a.txt"), c.line, c.position, c.wholeWord);
        EXPECT_EQ(got.line, c.spot.line);
        EXPECT_EQ(got.column, c.spot.column);
        EXPECT_EQ(got.byteColumn, c.spot.byteColumn);
        EXPECT_EQ(got.tabBefore, c.spot.tabBefore);
    }
}

// The whole command for a hit in a C++ file, as the desktop's files choose the editor.
std::string chosen(FakeDesktop& desktop, const std::string& userCommand = {}) {
    desktop.file("work/main.cpp", "int main() {}\n");
    const std::string file = desktop.path("work/main.cpp");
    const EditorChoice choice = chooseEditor(file, userCommand);
    if (choice.kind == EditorChoice::Kind::None) return "(none)";
    std::string text;
    for (const std::string& argument : editorCommand(choice, file, {12, 3, 3, false}).arguments)
        text += (text.empty() ? "" : " ") + argument;
    const std::string bin = desktop.path("bin/"), work = desktop.path("work/");
    for (const std::string* prefix : {&bin, &work})
        for (std::size_t at; (at = text.find(*prefix)) != std::string::npos;)
            text.erase(at, prefix->size());
    return text;
}

constexpr char kCppType[] = "text/x-c++src";

TEST(ChooseEditor, TheDesktopsDefaultWhenItIsAKnownEditor) {
    if (const std::string why = trawlet::testing::withoutFreedesktop(); !why.empty())
        GTEST_SKIP() << why;
    FakeDesktop desktop;
    desktop.program("gedit").program("kate").program("geany");
    desktop.entry("org.gnome.gedit.desktop", "Exec=gedit %U\n")
        .entry("org.kde.kate.desktop", "Exec=kate -b %U\n")
        .entry("geany.desktop", "Exec=geany %F\n");
    // No default anywhere: the first known editor on PATH.
    EXPECT_EQ(chosen(desktop), "gedit +12:3 main.cpp");
    desktop.file("share/applications/mimeapps.list",
                 std::string("[Default Applications]\n") + kCppType + "=geany.desktop\n");
    EXPECT_EQ(chosen(desktop), "geany --line=12 --column=2 main.cpp");
    // A list read earlier wins: the user's own before the system's.
    desktop.file("config/mimeapps.list",
                 std::string("[Default Applications]\n") + kCppType + "=org.kde.kate.desktop\n");
    EXPECT_EQ(chosen(desktop), "kate --line 12 --column 3 main.cpp");
    // The desktop's own list before the common one, in the same folder.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    desktop.file("config/gnome-mimeapps.list",
                 std::string("[Default Applications]\n") + kCppType + "=org.gnome.gedit.desktop\n");
    EXPECT_EQ(chosen(desktop), "gedit +12:3 main.cpp");
    // The user's own command before all of them.
    EXPECT_EQ(chosen(desktop, "my-edit -l %l %f"), "my-edit -l 12 main.cpp");
}

TEST(ChooseEditor, FallsBackAsTheRulesSay) {
    if (const std::string why = trawlet::testing::withoutFreedesktop(); !why.empty())
        GTEST_SKIP() << why;
    FakeDesktop desktop;
    desktop.program("gedit").program("gnome-text-editor").program("kate").program("nvim");
    desktop.entry("org.gnome.gedit.desktop", "Exec=gedit %U\n")
        .entry("org.gnome.TextEditor.desktop", "Exec=gnome-text-editor %U\n")
        .entry("org.kde.kate.desktop", "Exec=kate -b %U\n")
        .entry("missing.desktop", "TryExec=not-installed\nExec=not-installed %F\n");
    // An editor that takes no line: text/plain's default instead.
    desktop.file("config/mimeapps.list", std::string("[Default Applications]\n") + kCppType +
                                             "=missing.desktop;org.gnome.TextEditor.desktop\n"
                                             "text/plain=org.kde.kate.desktop\n");
    EXPECT_EQ(chosen(desktop), "kate --line 12 --column 3 main.cpp");
    // A removed association hides a default of a list read later; an added one stands in.
    desktop.file("share/applications/mimeapps.list",
                 "[Removed Associations]\ntext/plain=org.kde.kate.desktop\n");
    desktop.file("config/mimeapps.list",
                 "[Removed Associations]\ntext/plain=org.kde.kate.desktop\n"
                 "[Added Associations]\n"
                 "text/plain=org.kde.kate.desktop;org.gnome.gedit.desktop\n");
    desktop.file("etc/mimeapps.list", "[Default Applications]\ntext/plain=org.kde.kate.desktop\n");
    EXPECT_EQ(chosen(desktop), "gedit +12:3 main.cpp");
    // No default that is an editor: $VISUAL's terminal editor, in the desktop's terminal.
    for (const char* list : {"config", "etc", "share/applications"})
        desktop.file(list + std::string("/mimeapps.list"), "");
    desktop.program("x-terminal-emulator");
    qputenv("VISUAL", "nvim -u NONE");
    EXPECT_EQ(chosen(desktop),
              "x-terminal-emulator -e nvim +call setcursorcharpos(12,3) -- main.cpp");
    // A terminal editor is never the first one on PATH.
    qunsetenv("VISUAL");
    ::unlink(desktop.path("bin/gedit").c_str());
    ::unlink(desktop.path("bin/kate").c_str());
    EXPECT_EQ(chosen(desktop), "(none)");
}

}  // namespace
