#include "settings/CommaList.h"

namespace trawlet::settings {

namespace {

// Blanks and control characters. Code 0 is an ordinary byte: the list is a byte string,
// not a C string, and treating it as data keeps every list writable and readable.
bool isSeparatorByte(unsigned char c) { return c >= 1 && c <= 32; }

bool needsQuotes(std::string_view item) {
    for (const char ch : item) {
        const auto c = static_cast<unsigned char>(ch);
        if (isSeparatorByte(c) || c == '"' || c == ',') return true;
    }
    return false;
}

}  // namespace

std::string writeCommaList(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    // Without the quotes a lone empty item would read back as no items at all.
    if (items.size() == 1 && items.front().empty()) return "\"\"";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& item = items[i];
        if (!needsQuotes(item)) {
            out += item;
            continue;
        }
        out += '"';
        for (const char ch : item) {
            if (ch == '"') out += '"';
            out += ch;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> readCommaList(std::string_view value) {
    std::vector<std::string> items;
    const std::size_t n = value.size();
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(value[i]); };
    std::size_t i = 0;
    auto skipSeparators = [&] {
        while (i < n && isSeparatorByte(at(i))) ++i;
    };

    skipSeparators();
    while (i < n) {
        std::string item;
        if (at(i) == '"') {
            ++i;
            while (i < n) {
                if (at(i) == '"') {
                    if (i + 1 < n && at(i + 1) == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;  // the closing mark
                    break;
                }
                item += value[i++];
            }
        } else {
            const std::size_t start = i;
            while (i < n && !isSeparatorByte(at(i)) && at(i) != ',') ++i;
            item.assign(value.substr(start, i - start));
        }
        items.push_back(std::move(item));
        skipSeparators();
        if (i < n && at(i) == ',') {
            if (i + 1 == n) items.emplace_back();
            ++i;
            skipSeparators();
        }
    }
    return items;
}

}  // namespace trawlet::settings
