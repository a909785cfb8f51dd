#include "search/ScanQueue.h"

#include <bit>

#include "search/ScanRecord.h"

namespace trawlet::search {

ScanQueue::ScanQueue(std::size_t capacity) {
    const std::size_t size = std::bit_ceil(capacity < 2 ? 2 : capacity);
    m_slots.reset(new Slot[size]);
    m_mask = size - 1;
    for (std::size_t i = 0; i < size; ++i) m_slots[i].turn.store(i, std::memory_order_relaxed);
}

bool ScanQueue::push(std::shared_ptr<ScanRecord> record) {
    // With one thread putting at a time the tail is this thread's own: a plain store, which
    // never waits for the readers' copies of its line as an exchange would.
    const std::size_t at = m_tail.load(std::memory_order_relaxed);
    Slot& slot = m_slots[at & m_mask];
    // Still full from the round before unless it waits to be filled in this one.
    if (slot.turn.load(std::memory_order_acquire) != at) return false;
    slot.record = std::move(record);
    slot.turn.store(at + 1, std::memory_order_release);
    m_tail.store(at + 1, std::memory_order_relaxed);
    return true;
}

std::shared_ptr<ScanRecord> ScanQueue::pop() {
    std::size_t at = m_head.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = m_slots[at & m_mask];
        const std::size_t turn = slot.turn.load(std::memory_order_acquire);
        const auto ahead = static_cast<std::intptr_t>(turn - (at + 1));
        if (ahead == 0) {
            if (m_head.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) {
                std::shared_ptr<ScanRecord> record = std::move(slot.record);
                // Free for the next round's fill.
                slot.turn.store(at + m_mask + 1, std::memory_order_release);
                return record;
            }
        } else if (ahead < 0) {
            return nullptr;  // not filled yet
        } else {
            at = m_head.load(std::memory_order_relaxed);
        }
    }
}

}  // namespace trawlet::search
