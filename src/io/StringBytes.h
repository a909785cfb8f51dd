#pragma once
// Memory in place of a file, for the tests and the fuzz targets of code that reads and
// writes through ByteSource and ByteSink.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "io/ByteSource.h"

namespace trawlet::io {

// Reads a text that the caller keeps alive, at most maxRead bytes a time, so that a test can
// make every line and every line end fall across reads.
class StringSource final : public RewindableSource {
public:
    explicit StringSource(std::string_view text, std::size_t maxRead = 1u << 16)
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

class StringSink final : public ByteSink {
public:
    void write(std::string_view bytes) override { m_text.append(bytes); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace trawlet::io
