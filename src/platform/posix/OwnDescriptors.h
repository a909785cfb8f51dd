#pragma once
// Descriptor tables of the threads' own (platform::openOnOwnDescriptors). Every open and
// close takes its table's lock, and with one table for a process whose threads open files
// by the thousand at once they wait there for each other more than they work; a thread with
// a table of its own waits for no one. A descriptor belongs to the table it was opened in:
// a thread of another table uses a copy of it (pidfd_getfd), and its close goes to a thread
// of the right table.
#include <cstddef>
#include <cstdint>

namespace trawlet::platform::posix {

// The descriptor table of this thread: 0 for the process's own, which every thread shares
// that has not made one of its own.
std::uint32_t descriptorTable();

// What a descriptor is copied for, as the key of its copy: a handle, or a held folder.
std::uint64_t handleKey(const void* handle);
std::uint64_t folderKey(std::uint64_t serial);

// The descriptor to use on this thread for `fd` of `table`: `fd` itself in that table,
// else a copy, made on first use and kept under `key` (which names one open descriptor for
// ever) for the uses after it. -1 with errno set where none can be had (EBADF for one of
// another thread's own table: only the process's table can be copied from).
int descriptorHere(int fd, std::uint32_t table, std::uint64_t key);

// This thread's copy kept under `key` goes, if it has one.
void dropCopy(std::uint64_t key);

// Closes `fd` of `table`: at once in this thread's own table, else the next time a thread
// of the process's table closes what is left (platform::closeLeftDescriptors). 0, or -1
// with errno set as close() sets it.
int closeDescriptor(int fd, std::uint32_t table);
// How many descriptors of the process's table wait there to be closed (closeDescriptor).
std::size_t leftDescriptors();

}  // namespace trawlet::platform::posix
