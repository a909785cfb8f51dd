#include "platform/windows/WideText.h"

#include <algorithm>

#include "platform/Utf8.h"
#include "platform/win32.h"

namespace trawlet::platform::windows {

namespace {

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The three bytes of a surrogate on its own at p (ED A0..BF 80..BF), else 0.
char32_t loneSurrogate(const unsigned char* p, std::size_t available) {
    // The length test comes first so that p[1] and p[2] are never read past the end. ED 80..9F
    // encodes ordinary characters, hence the lower bound A0.
    if (available < 3 || p[0] != 0xED || p[1] < 0xA0 || p[1] > 0xBF || !utf8::isContinuation(p[2]))
        return 0;
    return 0xD000u | (char32_t(p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// Paths from this length on are given under `\\?\`.
constexpr std::size_t kLongPath = MAX_PATH - 12;

bool isAbsolute(std::wstring_view path) {
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;
    return path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
}

bool isSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The absolute form of a path that is not absolute: the current folder (of its drive, for
// "C:name") or the current drive in front of it, as the system would put it there.
std::wstring absoluteOf(const std::wstring& path) {
    std::wstring base;
    if (path.size() >= 2 && path[1] == L':') {
        base = path.substr(0, 2) + L".";  // that drive's current folder
    } else if (!path.empty() && isSlash(path[0])) {
        base = L"\\";  // the current drive's root
    } else {
        base = L".";
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetFullPathNameW(base.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (got == 0) return path;  // left to the call itself to refuse
        const bool fits = got < full.size();
        full.resize(got);
        if (fits) break;
    }
    const std::size_t skip = path.size() >= 2 && path[1] == L':' ? 2 : 0;
    return full + L"\\" + path.substr(skip);
}

}  // namespace

bool widen(std::string_view utf8, std::wstring& out) {
    out.clear();
    // UTF-16 never needs more units than UTF-8 has bytes: four bytes become two units.
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = p + utf8.size();
    while (p < end) {
        if (*p < 0x80) {
            out.push_back(static_cast<wchar_t>(*p++));
            continue;
        }
        char32_t c;
        const auto available = static_cast<std::size_t>(end - p);
        int length = utf8::decode(p, available, c);
        if (length == 0) {
            c = loneSurrogate(p, available);
            // On failure out still holds the text before the bad bytes.
            if (c == 0) return false;
            length = 3;
        }
        p += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            // U+1F600 leaves 0xF600, giving D83D and DE00.
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
    }
    return true;
}

std::string narrow(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (isHighSurrogate(c) && i + 1 < wide.size() &&
            isLowSurrogate(static_cast<char16_t>(wide[i + 1]))) {
            // The ++i consumes the low half, so the loop does not encode it again.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(wide[++i]) - 0xDC00);
        }
        // A lone surrogate takes the three bytes of its value, as any other unit would.
        unsigned char bytes[4];
        const int length = utf8::encodedLength(c);
        utf8::encode(c, length, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    }
    return out;
}

bool systemPath(std::string_view utf8, std::wstring& out) {
    if (!widen(utf8, out)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    toSystemPath(out);
    return true;
}

void toSystemPath(std::wstring& path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    // Tested after the slashes are turned, so `//?/` counts as prefixed too.
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return;
    // With the limit at 248, a 40-unit relative path in a 210-unit folder counts 40 + 211 and is
    // made absolute.
    std::size_t length = path.size();
    // A relative path reaches the limit with the current folder in front of it.
    if (!isAbsolute(path) && length < kLongPath) length += ::GetCurrentDirectoryW(0, nullptr);
    if (length < kLongPath) return;

    std::wstring full(path.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (got == 0) return;  // left to the call itself to refuse
        // When the buffer is too small, got is the size needed with the terminating null, so the
        // resize below prepares the next round; otherwise it trims to the path.
        const bool fits = got < full.size();
        full.resize(got);
        if (fits) break;
    }
    // `\\server\share` drops its two backslashes and becomes `\\?\UNC\server\share`.
    if (full.starts_with(L"\\\\"))
        path = L"\\\\?\\UNC\\" + full.substr(2);
    else
        path = L"\\\\?\\" + full;
}

bool verbatimPath(std::string_view utf8, std::wstring& out) {
    if (!widen(utf8, out)) {
        ::SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    toVerbatimPath(out);
    return true;
}

void toVerbatimPath(std::wstring& path) {
    if (path.empty()) return;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\") || path.starts_with(L"\\??\\"))
        return;
    const bool network = path.starts_with(L"\\\\");
    const bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
    if (!network && !drive) {
        path = absoluteOf(path);
        if (path.starts_with(L"\\\\?\\")) return;
        toVerbatimPath(path);
        return;
    }
    // The root, which `..` never climbs above: the drive, or a network path's server and share.
    std::wstring out;
    std::size_t at;
    if (network) {
        out = L"\\\\?\\UNC\\";
        at = 2;
        for (int part = 0; part < 2 && at < path.size(); ++part) {
            const std::size_t end = std::min(path.find(L'\\', at), path.size());
            out.append(path, at, end - at);
            out += L'\\';
            at = end + 1;
        }
    } else {
        out = L"\\\\?\\" + path.substr(0, 3);
        at = 3;
    }
    const std::size_t root = out.size();
    while (at < path.size()) {
        const std::size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring_view name(path.data() + at, end - at);
        if (name == L"..") {
            if (out.size() > root) {
                out.pop_back();
                out.resize(out.find_last_of(L'\\') + 1);
            }
        } else if (!name.empty() && name != L".") {
            out.append(name);
            out += L'\\';
        }
        at = end + 1;
    }
    // A path that ended in a separator keeps it; others end with their last name.
    if (out.size() > root && !isSlash(path.back())) out.pop_back();
    path = std::move(out);
}

}  // namespace trawlet::platform::windows
