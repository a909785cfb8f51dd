// The folder value on Windows for paths whose root is more than a drive: a network path's
// server and share and a verbatim or device path's prefix are kept as typed, and only the
// components after them are looked up (a missing one becoming empty, as everywhere).
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "search/FolderValue.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;

namespace {

TEST(FolderRootsOnWindows, TheRootPartOfATypedPath) {
    const struct {
        const char* name;
        const char* path;
        const char* root;
    } kCases[] = {
        {"a drive", "C:\\dir\\sub", "C:"},
        {"a drive without a separator", "C:dir", "C:dir"},
        {"the current drive's root", "\\dir", ""},
        {"a relative path", "dir\\sub", "dir"},
        {"a network path", "\\\\server\\share\\dir", "\\\\server\\share"},
        {"a network path with slashes", "//server/share/dir", "//server/share"},
        {"a share alone", "\\\\server\\share", "\\\\server\\share"},
        {"a server alone", "\\\\server", "\\\\server"},
        {"a verbatim drive", "\\\\?\\Z:\\dir", "\\\\?\\Z:"},
        {"a verbatim network path", "\\\\?\\UNC\\server\\share\\dir", "\\\\?\\UNC\\server\\share"},
        {"a verbatim volume", "\\\\?\\Volume{1234}\\dir", "\\\\?\\Volume{1234}"},
        {"a device", "\\\\.\\Z:", "\\\\.\\Z:"},
        {"a device's folder", "\\\\.\\Z:\\dir", "\\\\.\\Z:"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path;
        EXPECT_EQ(path.substr(0, trawlet::platform::rootLength(path)), c.root);
    }
}

TEST(FolderRootsOnWindows, ComponentsAfterAVerbatimOrDevicePrefixAreLookedUp) {
    TempTree tree;
    tree.addFolder("Sub/Inner");
    const std::string root = tree.root();
    for (const char* prefix : {"\\\\?\\", "\\\\.\\"}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(trawlet::search::folderValue(prefix + root + "\\SUB\\inner"),
                  prefix + root + "\\Sub\\Inner");
        EXPECT_EQ(trawlet::search::folderValue(prefix + root + "\\none\\inner"),
                  prefix + root + "\\\\");
    }
}

TEST(FolderRootsOnWindows, ANetworkPathKeepsItsServerAndShare) {
    // No server answers here: the share is kept as typed, and the components after it,
    // which cannot be found, become empty.
    const struct {
        const char* typed;
        const char* value;
    } kCases[] = {
        {"\\\\no-such-server\\share\\dir", "\\\\no-such-server\\share\\"},
        {"\\\\no-such-server\\share", "\\\\no-such-server\\share"},
        {"\\\\?\\UNC\\no-such-server\\share\\dir\\sub", "\\\\?\\UNC\\no-such-server\\share\\\\"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(trawlet::search::folderValue(c.typed), c.value);
    }
}

}  // namespace
