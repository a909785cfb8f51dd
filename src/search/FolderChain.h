#pragma once
#include <string>
#include <vector>

namespace trawlet::search {

// The listings of a file's folder and of the folders above it, held open while this lives,
// for a caller that opens one file the walk found without walking to it (the preview). The
// walk lists each folder within the listed folder above it and opens each file within its
// listed folder (the operating-system layer does so where it can), which is how it reaches
// a file whose path is longer than the system opens by itself; a file opened while this
// lives opens the same way. The chain begins at the deepest folder above the file that
// lists by its own path and ends at the file's folder, or before it at a folder that cannot
// be listed, where the file then fails to open as it would have.
// Owns the listing handles.
class FolderChain {
public:
    explicit FolderChain(const std::string& file);
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

private:
    std::vector<void*> m_listings;  // the layer's find handles, the top folder's first
};

}  // namespace trawlet::search
