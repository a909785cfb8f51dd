#pragma once
// Entries that are not regular files and would be read for ever or block a reader: on POSIX
// FIFOs and links to devices (support/posix/EndlessEntries.h). Windows has no entry a file
// can be replaced by that opens as something endless, so unavailable() says so and the test
// skips; the interface is the same.
#include <cstddef>
#include <string>

namespace trawlet::testing {

class EndlessEntries {
public:
    static constexpr const char* kKinds[] = {"FIFO"};

    // Why there are none here.
    static std::string unavailable() {
        return "Windows has no FIFOs or links to devices to put in a file's place";
    }
    void make(std::size_t, const std::string&) {}
};

}  // namespace trawlet::testing
