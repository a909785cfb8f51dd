#pragma once
// What DecodedText must give, written out plainly: the test of its loops and its fuzz target
// hold it to this.
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/Utf8.h"
#include "search/CodePages.h"
#include "search/DecodedText.h"
#include "search/FileEncoding.h"
#include "search/Utf8Check.h"

namespace trawlet::testing {

// The rules for a file without a byte-order mark or Ctrl-Z, line by line and byte by byte,
// written apart from the decoder, which must give the same text.
inline std::string decodedByTheRules(const std::string& bytes, search::FileEncoding page) {
    const char16_t* const upper = search::upperHalf(page);
    const auto legacy = [&](std::string_view part) {
        std::string out;
        for (const char c : part) {
            const auto b = static_cast<unsigned char>(c);
            const char32_t code = b < 0x80 ? b : upper[b - 0x80];
            unsigned char utf8[4];
            const int length = platform::utf8::encodedLength(code);
            platform::utf8::encode(code, length, utf8);
            out.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
        }
        return out;
    };
    std::string out;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t lf = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line(bytes.data() + start, lf - start);
        // From the line's first byte of 0x80 or more on, window by window.
        for (std::size_t at = 0; at < line.size();) {
            std::size_t wide = at;
            while (wide < line.size() && static_cast<unsigned char>(line[wide]) < 0x80) ++wide;
            out.append(line.substr(at, wide - at));
            if (wide == line.size()) break;
            const std::string_view rest = line.substr(wide);
            const std::size_t judged = std::min(rest.size(), search::DecodedText::kJudged);
            const auto valid = search::plainUtf8Prefix(rest.data(), judged);
            if (valid.valid == rest.size()) {
                out.append(rest);
                break;
            }
            if (judged < rest.size() && (valid.valid == judged || valid.cut)) {
                out.append(rest.substr(0, valid.valid));
                at = wide + valid.valid;
                continue;
            }
            out += legacy(rest);
            break;
        }
        if (lf < bytes.size()) out += '\n';
        start = lf + 1;
    }
    return out;
}

}  // namespace trawlet::testing
