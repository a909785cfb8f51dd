#pragma once
// A listing as text, for the tests of the listing calls on every system.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace trawlet::testing {

// Every entry of a listing, one "name attributes" line each (attributes in hex), or
// "error N" when the listing finds nothing.
inline std::string listing(const std::string& path) {
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(trawlet::platform::GetLastError());
    std::string out;
    do {
        char attributes[16];
        std::snprintf(attributes, sizeof attributes, "%02x", data.dwFileAttributes);
        out += std::string(data.cFileName) + " " + attributes + "\n";
    } while (trawlet::platform::FindNextFileA(find, &data));
    EXPECT_EQ(trawlet::platform::GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(trawlet::platform::FindClose(find));
    return out;
}

// Only the names, space-separated.
inline std::string names(const std::string& path) {
    trawlet::platform::WIN32_FIND_DATAA data;
    HANDLE find = trawlet::platform::FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return "error " + std::to_string(trawlet::platform::GetLastError());
    std::string out;
    do {
        if (!out.empty()) out += ' ';
        out += data.cFileName;
    } while (trawlet::platform::FindNextFileA(find, &data));
    trawlet::platform::FindClose(find);
    return out;
}

}  // namespace trawlet::testing
