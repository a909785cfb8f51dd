#pragma once
// The find handles the Windows layer gives out, each owning its listing. A find handle is a
// serial number in a form no kernel handle ever takes, never a pointer and never reused, so
// a stale or doubly closed one is refused with ERROR_INVALID_HANDLE, and one handed to
// ReadFile or CloseHandle is refused there instead of reaching the system. File handles are
// the system's own.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32.h"
#include "platform/windows/FindListing.h"

namespace trawlet::platform::windows {

class FindHandles {
public:
    static FindHandles& instance() {
        // Never destroyed: listings may still be closed while static objects go away.
        static FindHandles* handles = new FindHandles;
        return *handles;
    }

    static bool isFindHandle(HANDLE handle) {
        return (reinterpret_cast<std::uintptr_t>(handle) & kTagMask) == kTag;
    }

    HANDLE add(std::unique_ptr<FindListing> listing) {
        std::lock_guard lock(m_mutex);
        const std::uintptr_t value = kTag | (++m_serial << 4);
        m_listings.emplace(value, std::move(listing));
        return reinterpret_cast<HANDLE>(value);
    }

    // Runs `use` on the listing behind `handle`; false when it is not a live find handle.
    template <typename Use>
    bool with(HANDLE handle, Use&& use) {
        std::lock_guard lock(m_mutex);
        const auto found = m_listings.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_listings.end()) return false;
        use(*found->second);
        return true;
    }

    bool remove(HANDLE handle) {
        std::unique_ptr<FindListing> listing;  // freed outside the lock
        std::lock_guard lock(m_mutex);
        const auto found = m_listings.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_listings.end()) return false;
        listing = std::move(found->second);
        m_listings.erase(found);
        return true;
    }

private:
    // Kernel handles are small numbers, or small negative ones for the pseudo handles.
    static constexpr std::uintptr_t kTagMask = 0xFFFF000000000000u;
    static constexpr std::uintptr_t kTag = 0x5457000000000000u;

    std::mutex m_mutex;
    std::map<std::uintptr_t, std::unique_ptr<FindListing>> m_listings;
    std::uintptr_t m_serial = 0;
};

}  // namespace trawlet::platform::windows
