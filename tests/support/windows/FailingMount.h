#pragma once
// A folder whose files fail to read from a chosen byte on: on Linux a FUSE file system
// (support/posix/FailingMount.h). Windows has none that a test can mount, so mount() says so
// and the test skips; the interface is the same.
#include <cstddef>
#include <string>
#include <string_view>

#include "support/TempTree.h"

namespace trawlet::testing {

class FailingMount {
public:
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

    FailingMount& add(std::string_view, std::string_view, std::size_t = kNever) { return *this; }
    FailingMount& hold(std::string_view, std::size_t) { return *this; }
    bool opened(std::string_view) const { return false; }
    bool held(std::string_view) const { return false; }
    void release(std::string_view) {}
    // Why the folder cannot be mounted here.
    std::string mount() { return "Windows has no user-space file system for a test to mount"; }

    std::string root() const { return m_tree.root(); }
    std::string path(std::string_view name) const { return m_tree.path(name); }

private:
    TempTree m_tree;
};

}  // namespace trawlet::testing
