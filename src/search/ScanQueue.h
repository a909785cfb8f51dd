#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace trawlet::search {

struct ScanRecord;

// The files waiting for a reader, in the order they were put in: a ring of fixed size that
// one thread at a time puts into and any thread takes from, without a lock. Each slot's turn
// counter says whether it waits to be filled or to be emptied, and which round of the ring
// it is in. Held by the readers' ring (ReaderRing): the walker puts the files it lists and the run
// those it makes again, both under the pipeline's lock; the readers take them.
class ScanQueue {
public:
    explicit ScanQueue(std::size_t capacity);  // rounded up to a power of two

    // False when the ring is full: the record is not queued. Never on two threads at once.
    bool push(std::shared_ptr<ScanRecord> record);
    // The oldest record, or null when there is none.
    std::shared_ptr<ScanRecord> pop();
    // About how many records wait, for a guess at whether to wake another reader.
    std::size_t waiting() const {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        return tail > head ? tail - head : 0;
    }

private:
    struct Slot {
        std::atomic<std::size_t> turn;
        std::shared_ptr<ScanRecord> record;
    };

    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_mask;
    alignas(64) std::atomic<std::size_t> m_head{0};  // the next to take
    alignas(64) std::atomic<std::size_t> m_tail{0};  // the next to fill
};

}  // namespace trawlet::search
