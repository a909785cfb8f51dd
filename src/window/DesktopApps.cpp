#include "window/DesktopApps.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "window/EditorCommand.h"

namespace trawlet::window {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> splitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t to = std::min(text.find(separator, from), text.size());
        if (to > from) parts.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// An XDG folder variable, or its default when unset or empty, as the base directory rules
// say; entries that are not absolute are ignored.
std::vector<std::string> folders(const char* variable, const std::string& fallback) {
    std::string value = environment(variable);
    if (value.empty()) value = fallback;
    std::vector<std::string> out;
    for (std::string& folder : splitList(value, ':')) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.front() == '/') out.push_back(std::move(folder));
    }
    return out;
}

std::string home() { return environment("HOME"); }

std::vector<std::string> dataFolders() {
    std::vector<std::string> out = folders("XDG_DATA_HOME", home() + "/.local/share");
    for (auto& folder : folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        out.push_back(std::move(folder));
    return out;
}

// The groups and keys of an ini-like desktop file; the first value of a key counts.
using Group = std::vector<std::pair<std::string, std::string>>;
std::vector<std::pair<std::string, Group>> readGroups(const std::string& path) {
    std::vector<std::pair<std::string, Group>> groups;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly)) return groups;
    const QByteArray all = file.read(1 << 20);  // no desktop file comes near this
    for (const QByteArray& raw : all.split('\n')) {
        std::string line = raw.trimmed().toStdString();
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            groups.emplace_back(line.substr(1, line.size() - 2), Group{});
            continue;
        }
        const auto equals = line.find('=');
        if (groups.empty() || equals == std::string::npos) continue;
        std::string key = QByteArray::fromStdString(line.substr(0, equals)).trimmed().toStdString();
        std::string value =
            QByteArray::fromStdString(line.substr(equals + 1)).trimmed().toStdString();
        groups.back().second.emplace_back(std::move(key), std::move(value));
    }
    return groups;
}

const std::string* valueOf(const Group& group, std::string_view key) {
    for (const auto& [name, value] : group)
        if (name == key) return &value;
    return nullptr;
}

// A desktop file's string value: \s, \n, \t, \r and \\ stand for what they name; any other
// backslash is left for the Exec key's own quoting rules.
std::string unescaped(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[i + 1];
            const char meaning = next == 's'    ? ' '
                                 : next == 'n'  ? '\n'
                                 : next == 't'  ? '\t'
                                 : next == 'r'  ? '\r'
                                 : next == '\\' ? '\\'
                                                : '\0';
            if (meaning) {
                out += meaning;
                ++i;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::optional<DesktopEntry> readEntry(const std::string& path, std::string_view id) {
    for (const auto& [name, group] : readGroups(path)) {
        if (name != "Desktop Entry") continue;
        const std::string* hidden = valueOf(group, "Hidden");
        if (hidden && *hidden == "true") return std::nullopt;
        const std::string* tryExec = valueOf(group, "TryExec");
        if (tryExec && findProgram(unescaped(*tryExec)).empty()) return std::nullopt;
        const std::string* exec = valueOf(group, "Exec");
        if (!exec) return std::nullopt;
        auto split = splitExecLine(unescaped(*exec));
        if (!split || split->empty()) return std::nullopt;
        const std::string* terminal = valueOf(group, "Terminal");
        return DesktopEntry{std::string(id), std::move(*split), terminal && *terminal == "true"};
    }
    return std::nullopt;
}

bool isInstalled(std::string_view id) { return desktopEntry(id).has_value(); }

std::vector<std::string> idsOf(const Group& group, std::string_view mimeType) {
    const std::string* value = valueOf(group, mimeType);
    return value ? splitList(*value, ';') : std::vector<std::string>{};
}

}  // namespace

std::optional<DesktopEntry> desktopEntry(std::string_view id) {
    if (id.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> relative = {std::string(id)};
    if (const auto dash = id.find('-'); dash != std::string_view::npos)
        relative.push_back(std::string(id.substr(0, dash)) + "/" +
                           std::string(id.substr(dash + 1)));
    for (const std::string& folder : dataFolders()) {
        for (const std::string& name : relative) {
            const std::string path = folder + "/applications/" + name;
            if (!QFileInfo::exists(QString::fromUtf8(path))) continue;
            // The first one found hides those after it, installed or not.
            return readEntry(path, id);
        }
    }
    return std::nullopt;
}

std::string defaultApplication(std::string_view mimeType) {
    std::vector<std::string> desktops;
    for (const std::string& desktop : splitList(environment("XDG_CURRENT_DESKTOP"), ':'))
        desktops.push_back(QString::fromStdString(desktop).toLower().toStdString() + "-");
    desktops.push_back("");
    std::vector<std::string> lists;
    const auto addLists = [&](const std::string& folder) {
        for (const std::string& prefix : desktops)
            lists.push_back(folder + "/" + prefix + "mimeapps.list");
    };
    for (const auto& folder : folders("XDG_CONFIG_HOME", home() + "/.config")) addLists(folder);
    for (const auto& folder : folders("XDG_CONFIG_DIRS", "/etc/xdg")) addLists(folder);
    for (const auto& folder : dataFolders()) addLists(folder + "/applications");

    std::set<std::string> removed;  // by the files read so far, which take precedence
    std::vector<std::string> added;
    for (const std::string& list : lists) {
        const auto groups = readGroups(list);
        // A file's removals take back its own additions too, not its own default.
        std::set<std::string> removedHere = removed;
        for (const auto& [name, group] : groups)
            if (name == "Removed Associations")
                for (std::string& id : idsOf(group, mimeType)) removedHere.insert(std::move(id));
        for (const auto& [name, group] : groups) {
            if (name == "Default Applications") {
                for (const std::string& id : idsOf(group, mimeType))
                    if (!removed.count(id) && isInstalled(id)) return id;
            } else if (name == "Added Associations") {
                for (std::string& id : idsOf(group, mimeType))
                    if (!removedHere.count(id)) added.push_back(std::move(id));
            }
        }
        removed = std::move(removedHere);
    }
    for (const std::string& id : added)
        if (isInstalled(id)) return id;
    for (const std::string& folder : dataFolders()) {
        for (const auto& [name, group] : readGroups(folder + "/applications/mimeinfo.cache")) {
            if (name != "MIME Cache") continue;
            for (const std::string& id : idsOf(group, mimeType))
                if (!removed.count(id) && isInstalled(id)) return id;
        }
    }
    return {};
}

std::string findProgram(const std::string& name) {
    if (name.empty()) return {};
    const QString program = QString::fromUtf8(name);
    if (name.find('/') != std::string::npos) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? name : std::string();
    }
    return QStandardPaths::findExecutable(program).toUtf8().toStdString();
}

std::string_view programName(std::string_view program) {
    const auto slash = program.find_last_of('/');
    return slash == std::string_view::npos ? program : program.substr(slash + 1);
}

}  // namespace trawlet::window
