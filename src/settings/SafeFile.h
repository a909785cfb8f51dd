#pragma once
// The file-system side of recent.ini: reading it, and replacing it so that no reader ever sees
// a torn file, two running copies do not lose each other's writes, and a link planted by
// someone else never leads a write to another file. The file streams through in both
// directions, so its size does not matter.
// The only system-specific code of src/settings: posix/SafeFile.cpp and windows/SafeFile.cpp.
#include <chrono>
#include <functional>
#include <string>

#include "io/ByteSource.h"

namespace trawlet::settings::safefile {

// How long a save waits for another holder of the lock before it gives up: the window waits
// for the save, and a stuck copy or a stranger's lock must not freeze it.
inline constexpr std::chrono::milliseconds kLockWait{250};

// A value read from the file, as the program's text (UTF-8). On Windows a value that is not
// valid UTF-8 was written by an 8-bit program in the system's ANSI code page and is read in
// it; a save then writes it as UTF-8. Elsewhere a value is its bytes.
std::string valueText(std::string value);

enum class ReadStatus { Ok, Missing, Unreadable };

// Calls consume with the file's bytes and gives Ok, or gives why it could not. Never blocks
// on a FIFO or device: anything but a regular file is Unreadable. A symbolic link is followed
// only when it belongs to the user running the program and leads to a regular file of that
// user's (each link of a chain likewise); any other link reads as Missing. What consume
// throws passes through.
ReadStatus read(const std::string& path,
                const std::function<void(io::RewindableSource& file)>& consume);

// Replaces the file at path with what update writes to out, reading the old content from
// current (no bytes when there is no file; it may be read more than once), under an advisory
// lock held from the read to the rename, so a concurrent writer's keys are read before ours
// are applied. The new text goes to a temporary file of a name of its own beside the file,
// is flushed to disk and renamed over the old one, which keeps its permissions.
// A link is followed by the rule of read(): the file it leads to is replaced, and the lock and
// the temporary file lie beside that file, so the link itself stays. Any other link refuses.
// Refuses (returns an errno value, nothing changed) when the file exists and is read-only (no
// write bit for anyone on POSIX, the read-only attribute on Windows; root is refused too), is
// not writable by us or is not a regular file, when its folder is not writable, when another
// holder keeps the lock beyond kLockWait, or when update throws. Missing folders are created.
// A save that goes ahead and holds the lock first removes the temporary files that earlier
// saves, killed before their rename, left beside the file (regular files of that name pattern
// alone, in that folder alone). 0 on success.
int replace(const std::string& path,
            const std::function<void(io::RewindableSource& current, io::ByteSink& out)>& update);

// Whether a file can be created and renamed in this folder by us.
bool folderWritable(const std::string& folder);

// The user's configuration folder (no trailing separator), or empty when there is none.
std::string userConfigFolder();

// Whether an executable in `folder` (with or without its trailing separator) lies in one of
// the system's own program folders, where no copy may keep its settings beside itself: on
// POSIX /bin, /sbin, /usr/bin, /usr/sbin, /usr/local/bin and /usr/local/sbin themselves; on
// Windows anything below %ProgramFiles%, %ProgramFiles(x86)% or %ProgramW6432%, read at each
// call, where an elevated run could write and a normal one could not.
bool inSystemProgramFolder(const std::string& folder);

}  // namespace trawlet::settings::safefile
