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
}  // namespace

HandleTable& HandleTable::instance() {
    // Never destroyed: handles may still be closed while static objects go away.
    static HandleTable* table = new HandleTable;
    return *table;
}

HANDLE HandleTable::addFile(FileRecord file) { return add(Kind::File, file, nullptr); }

HANDLE HandleTable::addListing(std::unique_ptr<FindListing> listing) {
    return add(Kind::Listing, {}, std::move(listing));
}

HANDLE HandleTable::add(Kind kind, FileRecord file, std::unique_ptr<FindListing> listing) {
    std::lock_guard lock(m_mutex);
    std::size_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
    } else {
        if (m_slots.size() >= kMaxSlots) return nullptr;
        m_slots.emplace_back();
        index = m_slots.size() - 1;
    }
    Slot& slot = m_slots[index];
    slot.kind = kind;
    slot.file = file;
    slot.listing = std::move(listing);
    const std::uintptr_t value = (slot.generation << (kIndexBits + kKindBits)) |
                                 (std::uintptr_t{index} << kKindBits) |
                                 static_cast<std::uintptr_t>(kind);
    return reinterpret_cast<HANDLE>(value);
}

HandleTable::Slot* HandleTable::lookup(HANDLE handle, Kind kind) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (static_cast<Kind>(value & ((1u << kKindBits) - 1)) != kind) return nullptr;
    const std::size_t index = (value >> kKindBits) & (kMaxSlots - 1);
    const std::uintptr_t generation = value >> (kIndexBits + kKindBits);
    if (index >= m_slots.size()) return nullptr;
    Slot& slot = m_slots[index];
    if (slot.kind != kind || slot.generation != generation) return nullptr;
    return &slot;
}

void HandleTable::release(std::size_t index) {
    Slot& slot = m_slots[index];
    slot.kind = Kind::Free;
    slot.file = {};
    slot.generation = (slot.generation + 1) & kGenerationMask;
    m_free.push_back(static_cast<std::uint32_t>(index));
}

bool HandleTable::file(HANDLE handle, FileRecord& out) {
    std::lock_guard lock(m_mutex);
    Slot* slot = lookup(handle, Kind::File);
    if (!slot) return false;
    out = slot->file;
    return true;
}

void HandleTable::advance(HANDLE handle, std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    if (Slot* slot = lookup(handle, Kind::File)) slot->file.offset += bytes;
}

bool HandleTable::removeFile(HANDLE handle, FileRecord& out) {
    std::lock_guard lock(m_mutex);
    Slot* slot = lookup(handle, Kind::File);
    if (!slot) return false;
    out = slot->file;
    release(static_cast<std::size_t>(slot - m_slots.data()));
    return true;
}

std::unique_ptr<FindListing> HandleTable::removeListing(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    Slot* slot = lookup(handle, Kind::Listing);
    if (!slot) return nullptr;
    std::unique_ptr<FindListing> listing = std::move(slot->listing);
    release(static_cast<std::size_t>(slot - m_slots.data()));
    return listing;
}

}  // namespace trawlet::platform::posix
