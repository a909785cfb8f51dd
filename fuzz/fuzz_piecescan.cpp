// Any file bytes, any search text and options, any cut into pieces: the pieces scanned by
// several threads give exactly the rows of one scan of the whole file, with their line
// numbers and texts; a file that fails to read from some byte on gives the rows of one
// scan that meets that failure, then the failure; one that shrank after its size was taken
// gives the rows of what it holds now.
// Input: one byte of options, one of the cut, one of text length, one of where the file
// fails or how much it shrank, the text, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/PieceHits.h"
#include "search/ReferenceScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t flags = data[0], cut = data[1];
    const std::size_t textSize = std::min<std::size_t>(data[2] % 8, size - 4);
    const std::uint8_t where = data[3];
    const std::string text(reinterpret_cast<const char*>(data + 4), textSize);
    const std::string file(reinterpret_cast<const char*>(data + 4 + textSize), size - 4 - textSize);
    const bool caseSensitive = flags & 1;
    const bool wholeWord = flags & 2;
    const bool withText = flags & 4;
    const bool fails = flags & 8;
    const bool shrank = !fails && (flags & 16);
    // Pieces from one byte (every LF an edge) to more than the Ctrl-Z block; reads that
    // give anything from a byte up.
    static constexpr std::uint64_t kPieceSizes[] = {1, 2, 3, 7, 64, 127, 128, 129};
    static constexpr std::size_t kChunks[] = {1, 5, 64, std::size_t{1} << 20};
    const trawlet::testing::Split split{kPieceSizes[cut & 7], 1 + ((cut >> 3) & 3u),
                                        1 + ((cut >> 5) & 3u), kChunks[flags >> 6]};

    std::string expected, pieces;
    if (fails) {
        const std::size_t failAt = file.size() * where / 255;
        expected = trawlet::testing::fastHits(file, text, caseSensitive, wholeWord, 64, 64, false,
                                              true, failAt, withText);
        pieces = trawlet::testing::pieceHits(file, text, caseSensitive, wholeWord, split, withText,
                                             failAt);
    } else {
        expected = trawlet::testing::referenceHits(file, text, caseSensitive, wholeWord, withText);
        const std::uint64_t planned = shrank ? file.size() + 1 + where : 0;
        pieces = trawlet::testing::pieceHits(file, text, caseSensitive, wholeWord, split, withText,
                                             trawlet::testing::kNeverFails, planned);
    }
    if (pieces != expected) std::abort();
    return 0;
}
