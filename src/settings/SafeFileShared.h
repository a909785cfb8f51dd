#pragma once
// What the system parts of SafeFile (posix/SafeFile.cpp, windows/SafeFile.cpp) share: the
// temporary file's unique name, the update's failures as an errno value, and the streams
// that are not the system's.
#include <cerrno>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "settings/ByteStream.h"

namespace trawlet::settings::safefile::detail {

inline constexpr std::size_t kOutputBuffer = 64 * 1024;

inline std::string uniqueSuffix() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        for (unsigned bits = device(), n = 0; n < 8; ++n, bits >>= 4) suffix += kDigits[bits & 15];
    }
    return suffix;
}

// update's failures as the errno value replace() reports.
template <class Update>
int runUpdate(Update&& update) {
    try {
        update();
        return 0;
    } catch (const std::system_error& error) {
        return error.code().value() != 0 ? error.code().value() : EIO;
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

class EmptyInput final : public ByteInput {
public:
    std::size_t read(char*, std::size_t) override { return 0; }
    void rewind() override {}
};

// Gathers the ini code's small writes into large ones; flush() before the file is synced.
class BufferedOutput : public ByteOutput {
public:
    BufferedOutput() { m_buffer.reserve(kOutputBuffer); }
    void write(std::string_view bytes) final {
        if (m_buffer.size() + bytes.size() > kOutputBuffer) flush();
        if (bytes.size() >= kOutputBuffer) {
            writeThrough(bytes);
        } else {
            m_buffer.append(bytes);
        }
    }
    void flush() {
        writeThrough(m_buffer);
        m_buffer.clear();
    }

protected:
    // All of bytes to the file, or throws std::system_error.
    virtual void writeThrough(std::string_view bytes) = 0;

private:
    std::string m_buffer;
};

}  // namespace trawlet::settings::safefile::detail
