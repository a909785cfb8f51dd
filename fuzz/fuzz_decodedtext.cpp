// Any file bytes, read in any pieces: the decoded text is the same with every loop the
// processor has and with the plain ones, and, for a file without a byte-order mark or Ctrl-Z,
// it is what the rules written out plainly give.
// Input: one byte of options (the legacy page, how the source gives its bytes, how much the
// reader asks for), then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/DecodedText.h"
#include "search/DecodingRules.h"
#include "search/VectorSearch.h"

namespace {

using trawlet::search::FileEncoding;

// Gives at most `piece` bytes a read.
class Pieces final : public trawlet::io::ByteSource {
public:
    Pieces(const std::string& bytes, std::size_t piece) : m_bytes(bytes), m_piece(piece) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::size_t n = std::min({size, m_piece, m_bytes.size() - m_at});
        std::copy_n(m_bytes.data() + m_at, n, into);
        m_at += n;
        return n;
    }
    bool ended() const override { return m_at == m_bytes.size(); }

private:
    const std::string& m_bytes;
    const std::size_t m_piece;
    std::size_t m_at = 0;
};

std::string decoded(const std::string& bytes, FileEncoding page, std::size_t piece,
                    std::size_t ask) {
    Pieces source(bytes, piece);
    trawlet::search::DecodedText text(source, page);
    std::string buffer(ask, '\0'), out;
    while (const std::size_t got = text.read(buffer.data(), buffer.size()))
        out.append(buffer, 0, got);
    if (!text.ended()) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    const FileEncoding page = flags & 1 ? FileEncoding::Iso88592 : FileEncoding::Windows1250;
    static constexpr std::size_t kPieces[] = {1, 3, 64, 1 << 20};
    static constexpr std::size_t kAsks[] = {1, 100, 4096, 1 << 20};
    const std::size_t piece = kPieces[(flags >> 1) & 3];
    const std::size_t ask = kAsks[(flags >> 3) & 3];

    trawlet::search::allowWideVectorSearch(true);
    const std::string wide = decoded(file, page, piece, ask);
    trawlet::search::allowWideVectorSearch(false);
    const std::string vector = decoded(file, page, piece, ask);
    trawlet::search::allowVectorSearch(false);
    const std::string plain = decoded(file, page, piece, ask);
    trawlet::search::allowVectorSearch(true);
    trawlet::search::allowWideVectorSearch(true);
    if (wide != plain || vector != plain) std::abort();

    const bool marked =
        file.size() >= 2 && (file.rfind("\xEF\xBB\xBF", 0) == 0 || file.rfind("\xFF\xFE", 0) == 0 ||
                             file.rfind("\xFE\xFF", 0) == 0);
    if (!marked && file.find('\x1A') == std::string::npos &&
        plain != trawlet::testing::decodedByTheRules(file, page))
        std::abort();
    return 0;
}
