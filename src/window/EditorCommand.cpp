#include "window/EditorCommand.h"

namespace trawlet::window {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The message's quote of the command: whatever the user wrote, as it is.
std::string refused(std::string_view why, std::string_view command) {
    return "Příkaz editoru z recent.ini (klíč editor) " + std::string(why) + ": " +
           std::string(command);
}

}  // namespace

std::optional<std::vector<std::string>> splitExecLine(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (blank(c)) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c != '"') {
            current += c;
            continue;
        }
        // A quoted part, which may sit inside a longer argument (--file="a b").
        for (++i;; ++i) {
            if (i >= line.size()) return std::nullopt;
            if (line[i] == '"') break;
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            current += line[i];
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

std::string fileArgument(const std::string& file) {
    return !file.empty() && file[0] == '-' ? "./" + file : file;
}

EditorCommand userEditorCommand(std::string_view command, const std::string& file,
                                const HitSpot& spot) {
    EditorCommand out;
    const auto split = splitExecLine(command);
    if (!split) {
        out.refusal = refused("má neuzavřené uvozovky", command);
        return out;
    }
    if (split->empty()) {
        out.refusal = refused("neuvádí žádný program", command);
        return out;
    }
    bool namesFile = false;
    std::vector<std::string> arguments;
    for (const std::string& word : *split) {
        std::string argument;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%') {
                argument += word[i];
                continue;
            }
            const char code = i + 1 < word.size() ? word[++i] : '\0';
            switch (code) {
            case 'f':
                argument += fileArgument(file);
                namesFile = true;
                break;
            case 'l': argument += std::to_string(spot.line); break;
            case 'c': argument += std::to_string(spot.column); break;
            case '%': argument += '%'; break;
            default:
                out.refusal = refused(std::string("obsahuje neznámý zástupný znak %") +
                                          (code ? std::string(1, code) : std::string()),
                                      command);
                return out;
            }
        }
        arguments.push_back(std::move(argument));
    }
    if (!namesFile) {
        out.refusal = refused("neobsahuje %f, místo pro jméno souboru", command);
        return out;
    }
    out.arguments = std::move(arguments);
    return out;
}

}  // namespace trawlet::window
