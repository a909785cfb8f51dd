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

#include "io/ByteSource.h"

namespace trawlet::settings::safefile::detail {

inline constexpr std::size_t kOutputBuffer = 64 * 1024;

inline constexpr std::string_view kDigits = "0123456789abcdef";
inline constexpr std::size_t kSuffixLength = 32;
inline constexpr std::string_view kTemporaryMark = ".tmp-";

// kSuffixLength random digits of kDigits.
inline std::string uniqueSuffix() {
    std::random_device device;
    std::string suffix;
    while (suffix.size() < kSuffixLength) {
        for (unsigned bits = device(), n = 0; n < 8; ++n, bits >>= 4) suffix += kDigits[bits & 15];
    }
    return suffix;
}

// The temporary file a save of targetPath writes before its rename.
inline std::string temporaryPath(const std::string& targetPath) {
    return targetPath + std::string(kTemporaryMark) + uniqueSuffix();
}

// Whether a folder entry's name is one temporaryPath() gives for a file named targetName
// (both without their folder). Exactly that pattern: a name a user or another program might
// give a file of theirs (a shorter or longer suffix, capitals, anything after it, another
// file's temporary name) is not one.
inline bool isTemporaryOf(std::string_view name, std::string_view targetName) {
    if (!name.starts_with(targetName)) return false;
    name.remove_prefix(targetName.size());
    if (!name.starts_with(kTemporaryMark)) return false;
    name.remove_prefix(kTemporaryMark.size());
    return name.size() == kSuffixLength &&
           name.find_first_not_of(kDigits) == std::string_view::npos;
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

class EmptyInput final : public io::RewindableSource {
public:
    std::size_t read(char*, std::size_t) override { return 0; }
    void rewind() override {}
};

// Gathers the ini code's small writes into large ones; flush() before the file is synced.
class BufferedOutput : public io::ByteSink {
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
