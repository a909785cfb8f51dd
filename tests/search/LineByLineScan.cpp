#include "search/LineByLineScan.h"

#include <cstdint>
#include <optional>

#include "platform/win32.h"
#include "search/LineMatch.h"
#include "search/LineReader.h"

namespace trawlet::testing {

using namespace trawlet::search;

void scanLineByLine(ByteSource& source, SearchHost& host, std::string_view file, std::string text,
                    bool decoded) {
    std::optional<LineReader> held;
    LineReader& reader =
        decoded ? held.emplace(source, LineReader::Decoded{}) : held.emplace(source);
    const bool wantText = host.wantsLineText();
    std::int64_t lineNo = 0;
    bool textFolded = false;
    std::string folded;
    for (;;) {
        if (reader.atEnd()) break;
        host.turn();
        ++lineNo;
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
            const Hit hit{file, LineNumber(lineNo), BytePosition(position)};
            if (wantText ? !host.appendWithText(hit, unfolded.substr(0, kLineTextLimit))
                         : !host.append(hit))
                break;
        }
        host.turn();
    }
}

}  // namespace trawlet::testing
