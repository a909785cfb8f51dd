#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlet::search {

// A searched file could not be opened, read or closed. Carries the system's error code
// and the message of the fixed table ("File not found", "I/O error 32", ...), and the
// file's path once the walk that met it has added it (the command-line tool names it; the
// window's error box shows the message alone).
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(std::uint32_t code);
    std::uint32_t code() const { return m_code; }
    const std::string& file() const { return m_file; }
    void setFile(std::string path) { m_file = std::move(path); }
    static std::string messageFor(std::uint32_t code);

private:
    std::uint32_t m_code;
    std::string m_file;
};

// The text of the error box for a failure that left a handler: the message with a full
// stop appended when its last byte's code is above that of the full stop.
std::string errorBoxText(std::string_view message);

}  // namespace trawlet::search
