/*
 * Turns a result row into the command line of an editor that opens the file at the hit.
 * chooseEditor() tries its sources in turn, and each helper either fills in the EditorChoice
 * through choose() or returns false so that the next source is tried. hitSpot() rereads the hit
 * line to work out the columns, and editorCommand() joins choice and spot into an argument vector,
 * which commandText() renders for messages. No state is kept here between calls: the EditorChoice
 * and the HitSpot carry everything from one step to the next.
 */
#include "window/OpenAtLine.h"

#include <QFile>
#include <QMimeDatabase>

#include <cstdlib>
#include <exception>

#include "search/LineReader.h"
#include "search/SearchedFile.h"
#include "window/DesktopApps.h"
#include "window/KnownEditors.h"

namespace trawlet::window {
namespace {

struct Terminal {
    const char* program;
    std::vector<const char*> beforeCommand;  // after these, the rest is the command to run
    const char* desktop;                     // the desktop it belongs to, for the order
};

// Each one runs the rest of its command line as a program and its arguments, without a
// shell: Debian's x-terminal-emulator must (its policy), the others by their manuals.
const Terminal kTerminals[] = {
    {"x-terminal-emulator", {"-e"}, ""}, {"gnome-terminal", {"--"}, "GNOME"},
    {"konsole", {"-e"}, "KDE"},          {"xfce4-terminal", {"-x"}, "XFCE"},
    {"mate-terminal", {"-x"}, "MATE"},   {"xterm", {"-e"}, ""},
};

// Debian's own choice first, then the current desktop's, then any.
std::vector<std::string> desktopTerminal() {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string desktops = current ? current : "";
    const auto ofDesktop = [&](const Terminal& t) {
        // An empty name must be ruled out first: find("") matches at 0 and would make xterm belong
        // to every desktop. The variable may hold several names, so "ubuntu:GNOME" still matches
        // GNOME.
        return *t.desktop && desktops.find(t.desktop) != std::string::npos;
    };
    std::vector<const Terminal*> order = {&kTerminals[0]};
    for (const Terminal& t : kTerminals)
        if (ofDesktop(t)) order.push_back(&t);
    // The pointer check keeps x-terminal-emulator, already at the head, from being added twice.
    // With "KDE" the order becomes x-terminal-emulator, konsole, gnome-terminal, xfce4-terminal,
    // mate-terminal, xterm.
    for (const Terminal& t : kTerminals)
        if (&t != &kTerminals[0] && !ofDesktop(t)) order.push_back(&t);
    for (const Terminal* t : order) {
        const std::string found = findProgram(t->program);
        if (found.empty()) continue;
        std::vector<std::string> command = {found};
        for (const char* option : t->beforeCommand) command.emplace_back(option);
        return command;
    }
    return {};
}

// Tests atLine, not atColumn: Pluma has no column pattern and still takes a line.
bool takesLine(const KnownEditor& editor) { return !editor.atLine.empty(); }

// `editor` run as `program` (found on PATH), inside a terminal when it needs one; false
// when that cannot be.
bool choose(EditorChoice& choice, const KnownEditor& editor, const std::string& program,
            bool terminal) {
    if (program.empty()) return false;
    if (terminal) {
        choice.terminal = desktopTerminal();
        if (choice.terminal.empty()) return false;
    }
    // Set only when nothing can fail any more, so a refused candidate leaves the choice blank for
    // the next one. The pointer stays valid because the entries live in knownEditors()' static
    // table.
    choice.kind = EditorChoice::Kind::Known;
    choice.editor = &editor;
    choice.program = program;
    return true;
}

std::string firstOnPath(const KnownEditor& editor) {
    for (const std::string_view name : editor.programs)
        if (std::string found = findProgram(std::string(name)); !found.empty()) return found;
    return {};
}

// The desktop's default application for `mimeType`, when it is a known editor.
bool chooseDefault(EditorChoice& choice, const std::string& mimeType) {
    const std::string id = defaultApplication(mimeType);
    const KnownEditor* editor = id.empty() ? nullptr : editorForDesktopId(id);
    if (!editor || !takesLine(*editor)) return false;
    const auto entry = desktopEntry(id);
    if (!entry) return false;
    // The entry's own program where it is the editor itself, not a wrapper (flatpak, sh).
    std::string program;
    const std::string& execProgram = entry->exec.front();
    for (const std::string_view name : editor->programs)
        if (programName(execProgram) == name) program = findProgram(execProgram);
    // An entry that starts a wrapper gets the editor's own executable from PATH instead; if there
    // is none, choose() refuses and the next source has its turn.
    if (program.empty()) program = firstOnPath(*editor);
    return choose(choice, *editor, program, editor->terminal || entry->terminal);
}

bool chooseFromEnvironment(EditorChoice& choice, const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return false;
    const auto words = splitExecLine(value);
    if (!words || words->empty()) return false;
    const std::string& program = words->front();
    // With `true`, "emacs" gives the entry that passes -nw, while "gedit", which has no terminal
    // entry, still gives its window one. Only the first word of the variable is used; options
    // after it are not carried over.
    const KnownEditor* editor = editorForProgram(programName(program), true);
    if (!editor || !takesLine(*editor)) return false;
    return choose(choice, *editor, findProgram(program), editor->terminal);
}

QString named(const EditorChoice& choice) {
    QString text = QStringLiteral("Otevře soubor v editoru ") +
                   QString::fromUtf8(choice.editor->name.data(),
                                     static_cast<qsizetype>(choice.editor->name.size()));
    if (!choice.terminal.empty())
        text += QStringLiteral(" v terminálu ") +
                QString::fromStdString(std::string(programName(choice.terminal.front())));
    return text;
}

}  // namespace

EditorChoice chooseEditor(const std::string& file, const std::string& userCommand) {
    EditorChoice choice;
    if (!userCommand.empty()) {
        choice.kind = EditorChoice::Kind::UserCommand;
        choice.userCommand = userCommand;
        choice.description = QStringLiteral("Otevře soubor příkazem z recent.ini: ") +
                             QString::fromStdString(userCommand);
        return choice;
    }
    const QString type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(file.c_str())).name();
    bool found = chooseDefault(choice, type.toStdString());
    // A default set for a narrower type may be a program we cannot give a line to, so the plain
    // text default gets a try; it is skipped when it was just asked.
    if (!found && type != QLatin1String("text/plain")) found = chooseDefault(choice, "text/plain");
    found =
        found || chooseFromEnvironment(choice, "VISUAL") || chooseFromEnvironment(choice, "EDITOR");
    for (const KnownEditor& editor : knownEditors()) {
        if (found) break;
        // Terminal editors are left to the desktop and the variables to name; being installed does
        // not get them chosen here.
        if (editor.terminal || !editor.chosenFromPath || !takesLine(editor)) continue;
        found = choose(choice, editor, firstOnPath(editor), false);
    }
    if (found) {
        choice.description = named(choice);
    } else {
        choice = EditorChoice{};
        choice.description = QStringLiteral(
            "Není nainstalován žádný textový editor, kterému umíme předat číslo řádku. "
            "Vlastní příkaz lze zadat klíčem editor v recent.ini, např. "
            "editor=gedit +%l:%c %f");
    }
    return choice;
}

HitSpot hitSpot(const std::string& file, std::int64_t line, std::int64_t position, bool wholeWord) {
    HitSpot spot;
    spot.line = std::max<std::int64_t>(line, 1);
    // Keeps position - 1 below from going negative before its cast to an unsigned size.
    position = std::max<std::int64_t>(position, 1);
    // These stay as the answer when the file has fewer lines now or cannot be read.
    spot.column = spot.byteColumn = position;
    try {
        search::SearchedFile source(file);
        search::LineReader reader(source);
        for (std::int64_t skip = spot.line - 1; skip > 0 && !reader.atEnd(); --skip)
            reader.skipLine();
        if (reader.atEnd()) return spot;
        // The bytes before the hit, and the hit's first byte.
        const std::string_view text = reader.readLine(static_cast<std::size_t>(position));
        std::size_t at = static_cast<std::size_t>(position - 1);
        // In "čau foo" a whole-word hit on foo has position 5, the space, as č takes two bytes.
        // `at` moves from 4 to 5, which gives byteColumn 6 and column 5. A word at the start of a
        // line has no space before it and stays put.
        if (wholeWord && at < text.size() && text[at] == ' ') ++at;
        const std::string_view before = text.substr(0, std::min(at, text.size()));
        spot.byteColumn = static_cast<std::int64_t>(at) + 1;
        // Counted in UCS-4 because QString's own size is in UTF-16 units, where a character
        // outside the basic plane would count as two.
        spot.column = static_cast<std::int64_t>(
                          QString::fromUtf8(before.data(), static_cast<qsizetype>(before.size()))
                              .toUcs4()
                              .size()) +
                      1;
        spot.tabBefore = before.find('\t') != std::string_view::npos;
        source.close();
    } catch (const std::exception&) {
        // The file changed or went away: the row's own numbers still open it near the hit.
    }
    return spot;
}

EditorCommand editorCommand(const EditorChoice& choice, const std::string& file,
                            const HitSpot& spot) {
    EditorCommand command;
    switch (choice.kind) {
    case EditorChoice::Kind::None: break;
    case EditorChoice::Kind::UserCommand:
        command = userEditorCommand(choice.userCommand, file, spot);
        break;
    case EditorChoice::Kind::Known: {
        const auto arguments = knownEditorArguments(*choice.editor, file, spot);
        if (!arguments) break;
        // The terminal's part is empty for a window editor. For Vim in Konsole the order is
        // konsole, -e, vim, then Vim's arguments, since everything after -e is the command to run.
        command.arguments = choice.terminal;
        command.arguments.push_back(choice.program);
        command.arguments.insert(command.arguments.end(), arguments->begin(), arguments->end());
        break;
    }
    }
    return command;
}

QString commandText(const std::vector<std::string>& arguments) {
    QStringList parts;
    for (const std::string& argument : arguments) {
        QString part = QString::fromStdString(argument);
        // For reading only; the program is started from the vector itself. An empty argument shows
        // as "" so that it is not lost between the blanks, and a "b" shows as "a \"b\"".
        if (part.isEmpty() || part.contains(QLatin1Char(' ')) || part.contains(QLatin1Char('"')))
            part = QLatin1Char('"') + part.replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
                   QLatin1Char('"');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace trawlet::window
