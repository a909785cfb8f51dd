#pragma once
// The bytes that cutting a file into lines treats apart, and the fast loops that find them:
// LF ends a line; a CR before the LF belongs to the line end and every other CR is dropped;
// Ctrl-Z ends the input where it is the first byte of a line or the first byte of a
// 128-byte block counted from the file's start. The line reader and the block scanner both
// apply these rules, so they share the constants and the loops.
#include <cstddef>
#include <cstdint>

namespace trawlet::search {

inline constexpr char kCtrlZ = 0x1A;
// The size of the blocks whose first byte ends the input when it is a Ctrl-Z.
inline constexpr std::uint64_t kCtrlZBlock = 128;

// The first CR or Ctrl-Z in p[0, size), or nullptr.
const char* findCarriageReturnOrCtrlZ(const char* p, std::size_t size);

// The number of LFs in p[0, size).
std::int64_t countLineFeeds(const char* p, std::size_t size);

// Where a Ctrl-Z in p[0, size) ends the input, or size: p[0] lies at file offset `offset`,
// and `afterLineFeed` says whether the byte before it ended a line (or p[0] starts the file).
std::size_t inputEnd(const char* p, std::size_t size, std::uint64_t offset, bool afterLineFeed);

// The last LF in p[0, size), or nullptr.
const char* findLastLineFeed(const char* p, std::size_t size);

}  // namespace trawlet::search
