#pragma once
// The file-system side of recent.ini: reading it, and replacing it so that no reader ever sees
// a torn file and two running copies never lose each other's writes. The file streams through
// in both directions, so its size does not matter.
// The only system-specific code of src/settings (POSIX and Windows branches in SafeFile.cpp).
#include <functional>
#include <string>

#include "settings/ByteStream.h"

namespace trawlet::settings::safefile {

enum class ReadStatus { Ok, Missing, Unreadable };

// Calls consume with the file's bytes and gives Ok, or gives why it could not. Never blocks
// on a FIFO or device: anything but a regular file is Unreadable. What consume throws passes
// through.
ReadStatus read(const std::string& path, const std::function<void(ByteInput& file)>& consume);

// Replaces the file at path with what update writes to out, reading the old content from
// current (no bytes when there is no file; it may be read more than once), under an advisory
// lock held from the read to the rename, so a concurrent writer's keys are read before ours
// are applied. The new text goes to a temporary file in the same folder, is flushed to disk
// and renamed over the old one, which keeps its permissions; a symbolic link is followed to
// its target. Refuses (returns an errno value, nothing changed) when the file exists and is
// not writable by us or is not a regular file, when its folder is not writable, or when
// update throws. Missing folders are created. 0 on success.
int replace(const std::string& path,
            const std::function<void(ByteInput& current, ByteOutput& out)>& update);

// Whether a file can be created and renamed in this folder by us.
bool folderWritable(const std::string& folder);

// The user's configuration folder (no trailing separator), or empty when there is none.
std::string userConfigFolder();

}  // namespace trawlet::settings::safefile
