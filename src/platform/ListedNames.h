#pragma once
// The entries of one folder as a listing holds them, compactly: each entry is one record (a
// header of the size the listing chose, for its attribute bits and whatever else it keeps,
// then the name and a terminating zero) in blocks that never move, so that a folder of a
// million names costs little more than the names themselves, also while it is read and
// sorted. Records are addressed by 32 bits; the order vector holds them in listing order
// once sort() has run. Used by the posix listing; it owns its blocks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace trawlet::platform {

class ListedNames {
public:
    explicit ListedNames(std::size_t headerSize) : m_headerSize(headerSize) {}
    ListedNames(const ListedNames&) = delete;
    ListedNames& operator=(const ListedNames&) = delete;

    // A new record for `name` (no zero byte in it), last in the order so far. Returns its
    // header, to be filled by the caller, or null when no more fits (4 GiB of records).
    char* add(std::string_view name);

    std::size_t size() const { return m_order.size(); }
    // The i-th record in the order: after sort(), the listing order.
    std::uint32_t at(std::size_t i) const { return m_order[i]; }
    const char* header(std::uint32_t record) const {
        return m_blocks[record >> kBlockBits].get() + (record & kOffsetMask);
    }
    const char* name(std::uint32_t record) const { return header(record) + m_headerSize; }

    // Puts the records in listing order: names compared with ASCII letters upper-cased,
    // then bytewise, names equal that way by their exact bytes; "." and ".." first (see
    // NamePattern). Checks `givenUp` (when set) between steps of a few milliseconds each and
    // returns false, the order half made, as soon as it is true.
    bool sort(const std::atomic<bool>* givenUp);

private:
    static constexpr unsigned kBlockBits = 20;  // a block holds at most 1 MiB
    static constexpr std::uint32_t kOffsetMask = (std::uint32_t{1} << kBlockBits) - 1;
    static constexpr std::size_t kMaxBlocks = std::size_t{1} << (32 - kBlockBits);

    struct Keyed;
    void sortRun(Keyed* begin, Keyed* end, std::size_t depth) const;
    bool merge(std::size_t runLength, const std::atomic<bool>* givenUp);

    const std::size_t m_headerSize;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockSize = 0;  // of the last block
    std::size_t m_used = 0;       // bytes of the last block taken
    std::vector<std::uint32_t> m_order;
};

}  // namespace trawlet::platform
