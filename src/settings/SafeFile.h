#pragma once
// The file-system side of recent.ini: reading it with a size cap, and replacing it so that
// no reader ever sees a torn file and two running copies never lose each other's writes.
// The only system-specific code of src/settings (POSIX and Windows branches in SafeFile.cpp).
#include <cstddef>
#include <functional>
#include <string>

namespace trawlet::settings::safefile {

struct ReadResult {
    enum class Status { Ok, Missing, Unreadable, TooBig };
    Status status = Status::Missing;
    std::string bytes;  // the file; for TooBig its first maxBytes bytes
};

// Never blocks on a FIFO or device: anything but a regular file is Unreadable.
ReadResult read(const std::string& path, std::size_t maxBytes);

// Replaces the file at path with update(current content) under an advisory lock held from
// the read to the rename, so a concurrent writer's keys are read before ours are applied.
// The new text goes to a temporary file in the same folder, is flushed to disk and renamed
// over the old one, which keeps its permissions; a symbolic link is followed to its target.
// Refuses (returns an errno value, nothing changed) when the file exists and is not writable
// by us, when its folder is not writable, when the file cannot be read whole or is larger
// than maxBytes (its content could not be kept). Missing folders are created. 0 on success.
int replace(const std::string& path, std::size_t maxBytes,
            const std::function<std::string(const std::string& current)>& update);

// Whether a file can be created and renamed in this folder by us.
bool folderWritable(const std::string& folder);

// The user's configuration folder (no trailing separator), or empty when there is none.
std::string userConfigFolder();

}  // namespace trawlet::settings::safefile
