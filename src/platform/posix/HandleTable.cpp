#include "platform/posix/HandleTable.h"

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

HANDLE HandleTable::add(Kind kind, FileRecord file, std::unique_ptr<FindListing> listing) {
    std::lock_guard lock(m_mutex);
    std::size_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        if (m_used >= kMaxSlots) return nullptr;
        index = m_used++;
        if (index % kChunkSize == 0) {
            m_owned.emplace_back(new Slot[kChunkSize]);
            m_chunks[index >> kChunkBits].store(m_owned.back().get(), std::memory_order_release);
        }
    }
    Slot& slot = slotAt(index);
    slot.fd = file.fd;
    slot.regular = file.regular;
    slot.size = file.size;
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

void HandleTable::release(std::size_t index, Slot& slot) {
    const std::uintptr_t generation =
        (slot.state.load(std::memory_order_relaxed) >> kKindBits) & kGenerationMask;
    // Free first: a stale handle is refused from now on.
    slot.state.store(stateOf((generation + 1) & kGenerationMask, 0), std::memory_order_release);
    slot.fd = -1;
    slot.regular = false;
    slot.size = 0;
    slot.offset.store(0, std::memory_order_relaxed);
    m_free.push_back(static_cast<std::uint32_t>(index));
}

bool HandleTable::file(HANDLE handle, FileRecord& out) {
    Slot* slot = lookup(handle, Kind::File);
    if (!slot) return false;
    out = {slot->fd, slot->regular, slot->size, slot->offset.load(std::memory_order_relaxed)};
    return true;
}

void HandleTable::advance(HANDLE handle, std::uint64_t bytes) {
    if (Slot* slot = lookup(handle, Kind::File))
        slot->offset.fetch_add(bytes, std::memory_order_relaxed);
}

bool HandleTable::removeFile(HANDLE handle, FileRecord& out) {
    std::lock_guard lock(m_mutex);
    Slot* slot = lookup(handle, Kind::File);
    if (!slot) return false;
    out = {slot->fd, slot->regular, slot->size, slot->offset.load(std::memory_order_relaxed)};
    const std::size_t index =
        (reinterpret_cast<std::uintptr_t>(handle) >> kKindBits) & (kMaxSlots - 1);
    release(index, *slot);
    return true;
}

std::unique_ptr<FindListing> HandleTable::removeListing(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    Slot* slot = lookup(handle, Kind::Listing);
    if (!slot) return nullptr;
    std::unique_ptr<FindListing> listing = std::move(slot->listing);
    const std::size_t index =
        (reinterpret_cast<std::uintptr_t>(handle) >> kKindBits) & (kMaxSlots - 1);
    release(index, *slot);
    return listing;
}

}  // namespace trawlet::platform::posix
