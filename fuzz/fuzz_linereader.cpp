// Any file bytes, any search text and options: the block scanner finds exactly the hits of
// reading 128 bytes at a time and testing each line, whatever its read size, and the line
// reader cuts exactly the lines of 128-byte reads.
// Input: one byte of options, one byte of text length, the text, then the file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "search/LineReader.h"
#include "search/ReferenceScanner.h"
#include "search/SearchedFile.h"

namespace {

// The one file the line reader reads, rewritten for every input, removed at exit.
struct ScratchFile {
    ScratchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-linereader-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        path = pattern;
    }
    ~ScratchFile() { ::unlink(path.c_str()); }
    std::string path;
};

std::string linesOf(const std::string& path) {
    trawlet::search::SearchedFile file(path);
    trawlet::search::LineReader reader(file);
    std::string out;
    while (!reader.atEnd()) out += std::string(reader.readLine()) + "|";
    file.close();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::size_t textSize = std::min<std::size_t>(data[1] % 8, size - 2);
    const std::string text(reinterpret_cast<const char*>(data + 2), textSize);
    const std::string file(reinterpret_cast<const char*>(data + 2 + textSize), size - 2 - textSize);
    const bool caseSensitive = flags & 1;
    const bool wholeWord = flags & 2;
    static constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 64, 128, 129, 65536};
    const std::size_t readSize = kReadSizes[(flags >> 2) & 7];
    const bool turnAtEveryLine = flags & 0x20;

    const std::string expected =
        trawlet::testing::referenceHits(file, text, caseSensitive, wholeWord);
    const std::string fast = trawlet::testing::fastHits(file, text, caseSensitive, wholeWord,
                                                        readSize, readSize, turnAtEveryLine);
    if (fast != expected) std::abort();

    static const ScratchFile scratch;
    const std::string& path = scratch.path;
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) std::abort();
        if (!file.empty() && std::fwrite(file.data(), 1, file.size(), out) != file.size())
            std::abort();
        std::fclose(out);
    }
    if (linesOf(path) != trawlet::testing::referenceLines(file)) std::abort();
    return 0;
}
