#pragma once
// Cutting lines and testing them written out plainly and slowly: 128-byte reads, lines
// collected in pieces of at most 255 bytes, two searches per line. The fast scanner and the
// line reader must give exactly what this gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32.h"
#include "search/BlockScanner.h"
#include "search/EInOutError.h"
#include "search/SearchHost.h"
#include "search/TurnClock.h"

namespace trawlet::testing {

class ReferenceReader {
public:
    explicit ReferenceReader(std::string_view file) : m_file(file) {}

    bool atEnd() {
        if (!fill()) return true;
        if (m_block[m_at] == 0x1A) {
            m_ended = true;
            return true;
        }
        return false;
    }

    std::string readLine() {
        std::string line;
        bool lineStart = true;
        for (;;) {
            std::string piece;
            while (piece.size() < 255) {
                if (!fill()) return line + piece;
                const char c = m_block[m_at];
                if (c == 0x1A && (lineStart || m_at == 0)) {
                    m_ended = true;
                    return line + piece;
                }
                lineStart = false;
                ++m_at;
                if (c == '\n') return line + piece;
                if (c != '\r') piece += c;
            }
            line += piece;
        }
    }

private:
    bool fill() {
        if (m_ended) return false;
        if (m_at < m_valid) return true;
        m_valid = std::min<std::size_t>(128, m_file.size() - m_offset);
        std::memcpy(m_block, m_file.data() + m_offset, m_valid);
        m_offset += m_valid;
        m_at = 0;
        if (m_valid == 0) m_ended = true;
        return m_valid > 0;
    }

    std::string_view m_file;
    std::size_t m_offset = 0;
    char m_block[128];
    std::size_t m_valid = 0;
    std::size_t m_at = 0;
    bool m_ended = false;
};

// All lines of a file, each followed by "|", for comparing readers as text.
inline std::string referenceLines(std::string_view file) {
    ReferenceReader reader(file);
    std::string out;
    while (!reader.atEnd()) out += reader.readLine() + "|";
    return out;
}

inline std::int64_t referenceFind(std::string_view needle, std::string_view line) {
    if (needle.empty() || line.empty() || needle.size() > line.size()) return 0;
    for (std::size_t i = 0; i + needle.size() <= line.size(); ++i)
        if (line.compare(i, needle.size(), needle) == 0) return static_cast<std::int64_t>(i) + 1;
    return 0;
}

inline std::string fold(std::string s) {
    trawlet::platform::CharLowerBuffA(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Hits as "line pos\n" rows, options fixed for the whole file; withText adds the line's
// first bytes as a host that asks for them gets them: "line pos [text]\n".
inline std::string referenceHits(std::string_view file, std::string text, bool caseSensitive,
                                 bool wholeWord, bool withText = false) {
    ReferenceReader reader(file);
    std::string out;
    std::int64_t lineNo = 0;
    bool folded = false;
    while (!reader.atEnd()) {
        ++lineNo;
        std::string line = reader.readLine();
        const std::string unfolded = line.substr(0, search::kLineTextLimit);
        if (!caseSensitive) {
            if (!folded) text = fold(text);
            folded = true;
            line = fold(line);
        }
        std::int64_t position = referenceFind(text, line);
        if (wholeWord) {
            const std::string needle = (position == 1 ? "" : " ") + text + " ";
            position = referenceFind(needle, line);
        }
        if (position > 0) {
            out += std::to_string(lineNo) + " " + std::to_string(position);
            out += withText ? " [" + unfolded + "]\n" : "\n";
        }
    }
    return out;
}

inline constexpr std::size_t kNeverFails = static_cast<std::size_t>(-1);

// Memory handed out in reads of at most `chunk` bytes; it tells its end as a file does,
// unless `tellsEnd` is false. With `failAt`, it gives the bytes before that offset and then
// raises "I/O error 1117", as a file on a failing disk does.
class MemorySource : public io::ByteSource {
public:
    MemorySource(std::string_view bytes, std::size_t chunk, bool tellsEnd = true,
                 std::size_t failAt = kNeverFails)
        : m_bytes(bytes), m_chunk(chunk), m_tellsEnd(tellsEnd), m_failAt(failAt) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::size_t end = std::min(m_bytes.size(), m_failAt);
        if (m_at == end && m_failAt != kNeverFails) throw search::EInOutError(ERROR_IO_DEVICE);
        const std::size_t n = std::min({size, m_chunk, end - m_at});
        std::memcpy(into, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    bool ended() const override {
        return m_tellsEnd && m_failAt == kNeverFails && m_at == m_bytes.size();
    }

private:
    std::string_view m_bytes;
    std::size_t m_chunk;
    bool m_tellsEnd;
    std::size_t m_failAt;
    std::size_t m_at = 0;
};

// The fast scanner over memory with fixed options, its hits as referenceHits writes them,
// then "raised" when the source failed (see MemorySource).
inline std::string fastHits(std::string_view file, const std::string& text, bool caseSensitive,
                            bool wholeWord, std::size_t readSize, std::size_t chunk,
                            bool turnAtEveryLine = false, bool tellsEnd = true,
                            std::size_t failAt = kNeverFails, bool withText = false) {
    struct Host : search::SearchHost {
        bool cs = false, ww = false, text = false;
        std::string out;
        std::string searchText() override { return {}; }
        bool caseSensitive() override { return cs; }
        bool wholeWord() override { return ww; }
        bool searchSubfolders() override { return false; }
        bool stopRequested() override { return false; }
        void setStatus(std::string_view) override {}
        void turn() override {}
        bool append(const search::Hit& hit) override {
            out += std::to_string(hit.line.value()) + " " + std::to_string(hit.position.value()) +
                   "\n";
            return true;
        }
        bool wantsLineText() const override { return text; }
        bool appendWithText(const search::Hit& hit, std::string_view lineText) override {
            out += std::to_string(hit.line.value()) + " " + std::to_string(hit.position.value()) +
                   " [";
            out.append(lineText) += "]\n";
            return true;
        }
    } host;
    host.cs = caseSensitive;
    host.ww = wholeWord;
    host.text = withText;
    // A clock that is always due puts a turn at every line boundary the scanner reaches;
    // one that never is lets it run over whole blocks.
    struct Clock : search::TurnClock {
        explicit Clock(bool always) : TurnClock(std::chrono::hours(1)), always(always) {}
        bool due() override { return always; }
        bool always;
    } clock(turnAtEveryLine);
    MemorySource source(file, chunk, tellsEnd, failAt);
    search::BlockScanner scanner(readSize);
    try {
        scanner.scan(source, host, "f", text, clock);
    } catch (const search::EInOutError&) {
        host.out += "raised\n";
    }
    return host.out;
}

}  // namespace trawlet::testing
