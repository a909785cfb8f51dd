#include "search/LineByLineScan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "platform/win32.h"
#include "search/LineMatch.h"
#include "search/LineReader.h"

namespace trawlet::testing {

using namespace trawlet::search;

namespace {

// The offsets of a decoded text are not those of the file: a decoded scan asks for none.
std::uint64_t contextStart(const std::array<std::uint64_t, 4>& starts, std::int64_t line) {
    const std::uint64_t start = starts[std::max<std::int64_t>(line - 3, 1) & 3];
    return start >= kContextFrom ? start : 0;
}

}  // namespace

void scanLineByLine(io::ByteSource& source, SearchHost& host, std::string_view file,
                    std::string text, bool decoded) {
    std::optional<LineReader> held;
    LineReader& reader =
        decoded ? held.emplace(source, LineReader::Decoded{}) : held.emplace(source);
    const bool wantText = host.wantsLineText();
    const bool wantContext = host.wantsContextStarts() && !decoded;
    std::int64_t lineNo = 0;
    bool textFolded = false;
    std::string folded;
    // The raw offsets at which the last four lines began, each in the slot of its number,
    // for the context start of a hit (Hit::contextStart).
    std::array<std::uint64_t, 4> starts{};
    for (;;) {
        if (reader.atEnd()) break;
        host.turn();
        ++lineNo;
        starts[lineNo & 3] = reader.offset();
        std::string_view line = reader.readLine();
        const std::string_view unfolded = line;
        if (host.stopRequested()) break;
        if (!host.caseSensitive()) {
            if (!textFolded) {
                platform::CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
                textFolded = true;
            }
            folded.assign(line);
            platform::CharLowerBuffA(folded.data(), static_cast<DWORD>(folded.size()));
            line = folded;
        }
        if (host.stopRequested()) break;
        const bool wholeWord = host.wholeWord();
        const std::int64_t position = hitPosition(text, line, wholeWord);
        if (wholeWord && needsLeadingSpace(text, line)) host.turn();
        if (host.stopRequested()) break;
        if (position > 0) {
            const Hit hit{file, LineNumber(lineNo), BytePosition(position),
                          wantContext ? contextStart(starts, lineNo) : 0};
            if (wantText ? !host.appendWithText(hit, unfolded.substr(0, kLineTextLimit))
                         : !host.append(hit))
                break;
        }
        host.turn();
    }
}

}  // namespace trawlet::testing
