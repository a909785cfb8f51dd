#include "search/LineReader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32.h"
#include "search/EInOutError.h"

namespace trawlet::search {

namespace {

// Large reads keep the system calls few; the Ctrl-Z rule is applied by file offset, so the
// lines are the same as those of the 128-byte blocks the rules are written for.
constexpr DWORD kReadSize = 64 * 1024;
constexpr std::uint64_t kCtrlZBlock = 128;
constexpr char kCtrlZ = 0x1A;

}  // namespace

struct LineReader::State {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::vector<char> block = std::vector<char>(kReadSize);
    std::size_t pos = 0;
    std::size_t len = 0;
    std::uint64_t blockOffset = 0;  // file offset of block[0]
    bool ended = false;             // end of input; once set it stays set
    std::string line;

    // Makes at least one unread byte available; false at the end of the file.
    bool fill() {
        if (pos < len) return true;
        if (ended) return false;
        blockOffset += len;
        pos = len = 0;
        DWORD got = 0;
        if (!platform::ReadFile(handle, block.data(), kReadSize, &got, nullptr)) {
            const DWORD code = platform::GetLastError();
            // A broken pipe is how some sources say "no more data".
            if (code != ERROR_BROKEN_PIPE) throw EInOutError(code);
            got = 0;
        }
        if (got == 0) {
            ended = true;
            return false;
        }
        len = got;
        return true;
    }
};

LineReader::LineReader(const std::string& path) {
    auto state = std::make_unique<State>();
    state->handle = platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (state->handle == INVALID_HANDLE_VALUE) throw EInOutError(platform::GetLastError());
    m_state = state.release();
}

LineReader::~LineReader() {
    if (m_state->handle != INVALID_HANDLE_VALUE) platform::CloseHandle(m_state->handle);
    delete m_state;
}

bool LineReader::atEnd() {
    State& s = *m_state;
    if (s.ended && s.pos >= s.len) return true;
    if (!s.fill()) return true;
    if (s.block[s.pos] == kCtrlZ) {  // a Ctrl-Z at a line start ends the input
        s.ended = true;
        s.pos = s.len;
        return true;
    }
    return false;
}

std::string_view LineReader::readLine() {
    State& s = *m_state;
    s.line.clear();
    bool lineStart = true;
    while (s.fill()) {
        const char* base = s.block.data();
        std::size_t end = s.len;
        bool lineDone = false;
        if (const void* lf = std::memchr(base + s.pos, '\n', s.len - s.pos)) {
            end = static_cast<const char*>(lf) - base;
            lineDone = true;
        }
        // A Ctrl-Z ends the input at the line's first byte and at every block start.
        std::size_t cut = end;
        if (lineStart && base[s.pos] == kCtrlZ) {
            cut = s.pos;
        } else {
            const std::uint64_t first = s.blockOffset + s.pos;
            std::uint64_t aligned = (first + kCtrlZBlock - 1) / kCtrlZBlock * kCtrlZBlock;
            for (; aligned < s.blockOffset + end; aligned += kCtrlZBlock) {
                if (base[aligned - s.blockOffset] == kCtrlZ) {
                    cut = static_cast<std::size_t>(aligned - s.blockOffset);
                    break;
                }
            }
        }
        lineStart = false;
        // No CR belongs to a line: the one before the LF is its end, any other is dropped.
        for (std::size_t i = s.pos; i < cut;) {
            const void* cr = std::memchr(base + i, '\r', cut - i);
            const std::size_t stop = cr ? static_cast<const char*>(cr) - base : cut;
            s.line.append(base + i, stop - i);
            i = stop + 1;
        }
        if (cut < end) {
            s.ended = true;
            s.pos = s.len;
            break;
        }
        s.pos = lineDone ? end + 1 : end;
        if (lineDone) break;
    }
    return s.line;
}

void LineReader::close() {
    State& s = *m_state;
    if (s.handle == INVALID_HANDLE_VALUE) return;
    HANDLE handle = s.handle;
    s.handle = INVALID_HANDLE_VALUE;
    if (!platform::CloseHandle(handle)) throw EInOutError(platform::GetLastError());
}

}  // namespace trawlet::search
