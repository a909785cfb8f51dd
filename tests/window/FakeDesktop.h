#pragma once
// A desktop of the test's own for the life of the object: the XDG folders, PATH, $VISUAL,
// $EDITOR and $XDG_CURRENT_DESKTOP point into a temporary tree, so that no editor, desktop
// entry or mimeapps.list of the machine takes part. Programs put on its PATH are scripts
// that record their arguments, each ended by a zero byte, in a file of their own.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "FormHarness.h"
#include "support/TempTree.h"

namespace trawlet::testing {

class FakeDesktop {
public:
    FakeDesktop() {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        m_tree.addFolder("bin").addFolder("config").addFolder("data/applications");
        // File types as the machine knows them, and nothing else of its data folders.
        m_tree.addFolder("share");
        std::filesystem::create_directory_symlink("/usr/share/mime", m_tree.path("share/mime"));
        qputenv("PATH", m_tree.path("bin").c_str());
        qputenv("XDG_CONFIG_HOME", m_tree.path("config").c_str());
        qputenv("XDG_CONFIG_DIRS", m_tree.path("etc").c_str());
        qputenv("XDG_DATA_HOME", m_tree.path("data").c_str());
        qputenv("XDG_DATA_DIRS", m_tree.path("share").c_str());
        for (const char* name : {"VISUAL", "EDITOR", "XDG_CURRENT_DESKTOP"}) qunsetenv(name);
    }
    ~FakeDesktop() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name.c_str(), value->c_str());
            else
                qunsetenv(name.c_str());
        }
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // A program on PATH that records each start.
    FakeDesktop& program(const std::string& name) {
        const std::string record = m_tree.path("records/" + name);
        m_tree.addFolder("records");
        m_tree.add("bin/" + name,
                   "#!/bin/sh\n"
                   "PATH=/usr/bin:/bin\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                       record +
                       ".part'\n"
                       "mv '" +
                       record + ".part' '" + record + "'\n");
        ::chmod(m_tree.path("bin/" + name).c_str(), 0755);
        return *this;
    }
    // A file below the tree (relative path), as "config/mimeapps.list".
    FakeDesktop& file(const std::string& relative, const std::string& text) {
        m_tree.add(relative, text);
        return *this;
    }
    // A desktop entry in $XDG_DATA_HOME/applications.
    FakeDesktop& entry(const std::string& id, const std::string& body) {
        return file("data/applications/" + id, "[Desktop Entry]\nType=Application\n" + body);
    }
    std::string path(const std::string& relative) const { return m_tree.path(relative); }

    // The arguments of `name`'s next start, each followed by a zero byte, waited for while
    // the event loop runs; "(not started)" when none came.
    std::string nextArguments(const std::string& name) {
        const std::string record = m_tree.path("records/" + name);
        for (int i = 0; i < 1000 && ::access(record.c_str(), F_OK) != 0; ++i) QTest::qWait(10);
        if (::access(record.c_str(), F_OK) != 0) return "(not started)";
        std::string arguments = contents(record);
        ::unlink(record.c_str());
        return arguments;
    }
    bool started(const std::string& name) const {
        return ::access(m_tree.path("records/" + name).c_str(), F_OK) == 0;
    }

private:
    static constexpr const char* kVariables[] = {
        "PATH",          "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME",
        "XDG_DATA_DIRS", "VISUAL",          "EDITOR",          "XDG_CURRENT_DESKTOP"};
    TempTree m_tree;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Arguments as the fake programs record them.
inline std::string recorded(std::initializer_list<std::string> arguments) {
    std::string out;
    for (const std::string& argument : arguments) out += argument + std::string(1, '\0');
    return out;
}

}  // namespace trawlet::testing
