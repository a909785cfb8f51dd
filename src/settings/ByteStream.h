#pragma once
// The settings code reads and writes a file through these, one piece at a time, so that a
// file of any size passes through a small buffer. SafeFile gives them over open files; the
// tests and the fuzz target give them over strings.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace trawlet::settings {

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // Up to size bytes into `into`; 0 at the end. Throws std::system_error on a read error.
    virtual std::size_t read(char* into, std::size_t size) = 0;
    // The next read starts again at the first byte. Throws std::system_error.
    virtual void rewind() = 0;
};

class ByteOutput {
public:
    virtual ~ByteOutput() = default;
    // Takes all of bytes, or throws std::system_error.
    virtual void write(std::string_view bytes) = 0;
};

// Reads a text that the caller keeps alive, at most maxRead bytes a time, so that a test can
// make every line and every line end fall across reads.
class StringInput final : public ByteInput {
public:
    explicit StringInput(std::string_view text, std::size_t maxRead = 1u << 16)
        : m_text(text), m_maxRead(std::max<std::size_t>(maxRead, 1)) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::size_t n = std::min({size, m_maxRead, m_text.size() - m_at});
        if (n > 0) std::memcpy(into, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }
    void rewind() override { m_at = 0; }

private:
    std::string_view m_text;
    std::size_t m_maxRead;
    std::size_t m_at = 0;
};

class StringOutput final : public ByteOutput {
public:
    void write(std::string_view bytes) override { m_text.append(bytes); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace trawlet::settings
