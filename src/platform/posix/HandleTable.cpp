#include "platform/posix/HandleTable.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/posix/FindListing.h"

namespace trawlet::platform::posix {

namespace {
// Handle value: generation | slot index | kind, from the top bit down. The top bit stays
// clear, so no handle equals INVALID_HANDLE_VALUE, and the kind is never 0, so none is null.
constexpr unsigned kKindBits = 2;
constexpr unsigned kIndexBits = 20;
constexpr std::size_t kMaxSlots = std::size_t{1} << kIndexBits;
constexpr unsigned kGenerationBits = sizeof(std::uintptr_t) * CHAR_BIT - kKindBits - kIndexBits - 1;
constexpr std::uintptr_t kGenerationMask = (std::uintptr_t{1} << kGenerationBits) - 1;

// A slot's state word: the generation and the kind, as its handle holds them.
std::uintptr_t stateOf(std::uintptr_t generation, std::uintptr_t kind) {
    return (generation << kKindBits) | kind;
}
}  // namespace

namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer does not see close_range: to it a run closed so would stay open, and a
// later open of one of its numbers on another thread would look like a race on that
// descriptor. Under it each is closed by itself.
constexpr bool kCloseRanges = false;
#else
constexpr bool kCloseRanges = true;
#endif

// A walk closes each file just before it opens the next one, which then gets the same
// descriptor number again; kept open a little longer, the descriptors of a folder's files
// follow one another, and one close_range closes a run of them, sparing a system call for
// each (close never fails for a file that was only read).
class PendingCloses {
public:
    ~PendingCloses() { flush(); }
    void add(int fd) {
        m_fds[m_count++] = fd;
        if (m_count == kBatch) flush();
    }
    void flush() {
        std::sort(m_fds, m_fds + m_count);
        for (int from = 0, to; from < m_count; from = to) {
            for (to = from + 1; to < m_count && m_fds[to] == m_fds[to - 1] + 1;) ++to;
            // Every number of the run is a descriptor of this thread's, open until now, so
            // the range holds no one else's.
            if (to - from == 1 || !kCloseRanges ||
                ::close_range(static_cast<unsigned>(m_fds[from]),
                              static_cast<unsigned>(m_fds[to - 1]), 0) != 0)
                for (int i = from; i < to; ++i) ::close(m_fds[i]);
        }
        m_count = 0;
    }

private:
    static constexpr int kBatch = 16;
    int m_fds[kBatch] = {};
    int m_count = 0;
};

thread_local PendingCloses t_pendingCloses;

}  // namespace

void HandleTable::closeSoon(int fd) { t_pendingCloses.add(fd); }

void HandleTable::closePending() {
    t_pendingCloses.flush();
    platform::closeLeftDescriptors();
}

HandleTable& HandleTable::instance() {
    // Never destroyed: handles may still be closed while static objects go away.
    static HandleTable* table = new HandleTable;
    return *table;
}

HandleTable::HandleTable() : m_chunks(new std::atomic<Slot*>[kMaxSlots / kChunkSize]) {
    for (std::size_t i = 0; i < kMaxSlots / kChunkSize; ++i) m_chunks[i] = nullptr;
}

HANDLE HandleTable::addFile(FileRecord file) { return add(Kind::File, file, nullptr); }

HANDLE HandleTable::addListing(std::unique_ptr<FindListing> listing) {
    return add(Kind::Listing, {}, std::move(listing));
}

HandleTable::Slot& HandleTable::slotAt(std::size_t index) {
    return m_chunks[index >> kChunkBits].load(std::memory_order_acquire)[index % kChunkSize];
}

// Each thread keeps a few free slots of its own, so that readers on many threads open and
// close files without meeting at the table's lock; they go back when the thread ends.
struct HandleTable::LocalSlots {
    std::vector<std::uint32_t> free;
    ~LocalSlots() { HandleTable::instance().giveBack(free, 0); }
};

HandleTable::LocalSlots& HandleTable::localSlots() {
    thread_local LocalSlots slots;
    return slots;
}

void HandleTable::giveBack(std::vector<std::uint32_t>& local, std::size_t keep) {
    std::lock_guard lock(m_mutex);
    while (local.size() > keep) {
        m_free.push_back(local.back());
        local.pop_back();
    }
}

bool HandleTable::refill(std::vector<std::uint32_t>& local) {
    std::lock_guard lock(m_mutex);
    while (local.size() < kLocalBatch && !m_free.empty()) {
        local.push_back(m_free.back());
        m_free.pop_back();
    }
    while (local.size() < kLocalBatch && m_used < kMaxSlots) {
        const std::size_t index = m_used++;
        if (index % kChunkSize == 0) {
            m_owned.emplace_back(new Slot[kChunkSize]);
            m_chunks[index >> kChunkBits].store(m_owned.back().get(), std::memory_order_release);
        }
        local.push_back(static_cast<std::uint32_t>(index));
    }
    return !local.empty();
}

HANDLE HandleTable::add(Kind kind, FileRecord file, std::unique_ptr<FindListing> listing) {
    std::vector<std::uint32_t>& local = localSlots().free;
    if (local.empty() && !refill(local)) return nullptr;
    const std::size_t index = local.back();
    local.pop_back();
    Slot& slot = slotAt(index);
    slot.fd = file.fd;
    slot.table = file.table;
    slot.regular.store(file.regular, std::memory_order_relaxed);
    slot.presumed.store(file.presumed, std::memory_order_relaxed);
    slot.byOffset = file.byOffset;
    slot.size.store(file.size, std::memory_order_relaxed);
    slot.offset.store(file.offset, std::memory_order_relaxed);
    slot.listing = std::move(listing);
    const std::uintptr_t generation =
        slot.state.load(std::memory_order_relaxed) >> kKindBits & kGenerationMask;
    // Published last: whoever finds the slot by its handle sees all of the above.
    slot.state.store(stateOf(generation, static_cast<std::uintptr_t>(kind)),
                     std::memory_order_release);
    const std::uintptr_t value = (generation << (kIndexBits + kKindBits)) |
                                 (std::uintptr_t{index} << kKindBits) |
                                 static_cast<std::uintptr_t>(kind);
    return reinterpret_cast<HANDLE>(value);
}

HandleTable::Slot* HandleTable::lookup(HANDLE handle, Kind kind) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (static_cast<Kind>(value & ((1u << kKindBits) - 1)) != kind) return nullptr;
    const std::size_t index = (value >> kKindBits) & (kMaxSlots - 1);
    const std::uintptr_t generation = value >> (kIndexBits + kKindBits);
    if (generation > kGenerationMask) return nullptr;
    Slot* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    Slot& slot = chunk[index % kChunkSize];
    if (slot.state.load(std::memory_order_acquire) !=
        stateOf(generation, static_cast<std::uintptr_t>(kind)))
        return nullptr;
    return &slot;
}

HandleTable::Slot* HandleTable::take(HANDLE handle, Kind kind) {
    Slot* slot = lookup(handle, kind);
    if (!slot) return nullptr;
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::uintptr_t generation = value >> (kIndexBits + kKindBits);
    // Free first: a stale handle is refused from now on. Of two threads closing the same
    // handle at once, one takes the slot and the other is refused.
    std::uintptr_t state = stateOf(generation, static_cast<std::uintptr_t>(kind));
    if (!slot->state.compare_exchange_strong(state, stateOf((generation + 1) & kGenerationMask, 0),
                                             std::memory_order_acq_rel))
        return nullptr;
    return slot;
}

void HandleTable::release(HANDLE handle, Slot& slot) {
    slot.fd = -1;
    slot.table = 0;
    slot.regular.store(false, std::memory_order_relaxed);
    slot.presumed.store(false, std::memory_order_relaxed);
    slot.byOffset = false;
    slot.size.store(0, std::memory_order_relaxed);
    slot.offset.store(0, std::memory_order_relaxed);
    std::vector<std::uint32_t>& local = localSlots().free;
    local.push_back(static_cast<std::uint32_t>(
        (reinterpret_cast<std::uintptr_t>(handle) >> kKindBits) & (kMaxSlots - 1)));
    if (local.size() > 2 * kLocalBatch) giveBack(local, kLocalBatch);
}

FileRecord HandleTable::recordOf(const Slot& slot) {
    FileRecord record;
    record.fd = slot.fd;
    record.table = slot.table;
    record.regular = slot.regular.load(std::memory_order_relaxed);
    record.presumed = slot.presumed.load(std::memory_order_relaxed);
    record.byOffset = slot.byOffset;
    record.size = slot.size.load(std::memory_order_relaxed);
    record.offset = slot.offset.load(std::memory_order_relaxed);
    return record;
}

bool HandleTable::file(HANDLE handle, FileRecord& out) {
    Slot* slot = lookup(handle, Kind::File);
    if (!slot) return false;
    out = recordOf(*slot);
    return true;
}

void HandleTable::recordLook(HANDLE handle, const FileRecord& looked) {
    if (Slot* slot = lookup(handle, Kind::File)) {
        slot->size.store(looked.size, std::memory_order_relaxed);
        slot->regular.store(looked.regular, std::memory_order_relaxed);
        slot->presumed.store(false, std::memory_order_relaxed);
    }
}

void HandleTable::advance(HANDLE handle, std::uint64_t bytes) {
    if (Slot* slot = lookup(handle, Kind::File))
        slot->offset.fetch_add(bytes, std::memory_order_relaxed);
}

bool HandleTable::removeFile(HANDLE handle, FileRecord& out) {
    Slot* slot = take(handle, Kind::File);
    if (!slot) return false;
    out = recordOf(*slot);
    release(handle, *slot);
    return true;
}

std::unique_ptr<FindListing> HandleTable::removeListing(HANDLE handle) {
    Slot* slot = take(handle, Kind::Listing);
    if (!slot) return nullptr;
    std::unique_ptr<FindListing> listing = std::move(slot->listing);
    release(handle, *slot);
    // A listing's files are closed by the time it is.
    closePending();
    return listing;
}

}  // namespace trawlet::platform::posix
