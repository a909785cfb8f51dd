#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "io/ByteSource.h"
#include "search/FileEncoding.h"

namespace trawlet::search {

// A file's text as UTF-8, for a search with the encoding option on: what the scanner, the
// line reader and the preview read instead of the raw bytes, so that all of them see one
// decoded text with the raw file's lines (every LF stays one LF, every CR stays for them to
// drop). How the bytes read:
// - EF BB BF at the start is dropped and the rest read line by line as below;
// - FF FE or FE FF at the start: UTF-16, little or big endian; an unpaired surrogate and an
//   odd last byte each become U+FFFD;
// - otherwise each line by itself: valid UTF-8 stays as it is, a line that is not is decoded
//   from the legacy page. A line is judged from its first byte of 0x80 or more on, in windows
//   of kJudged bytes: a line longer than that is judged window by window (a character the
//   window's end cuts begins the next one), and once a window is not UTF-8 the rest of the
//   line is the legacy page's. So no line is ever held whole, and the outcome depends on the
//   bytes alone, never on how they were read.
// Ctrl-Z ends the input here, and the reader above applies no Ctrl-Z rule of its own
// (ScanStart::decoded): where the character U+001A begins a decoded line, or where its first
// raw byte lies at a file offset that is a multiple of 128, as with the option off. A UTF-8
// file without invalid lines therefore reads exactly as its raw bytes do.
// Holds a raw block and what a line needs; reads ASCII and valid UTF-8 into the caller's
// buffer without copying. Does not own the source.
class DecodedText final : public io::ByteSource {
public:
    static constexpr std::size_t kJudged = std::size_t{64} << 10;

    // `source` gives the file's bytes from file offset `offset` on, where a line begins;
    // `encoding` names the legacy page (not Bytes). Only at offset 0 does a byte-order mark
    // count: pieces of a file and resumed reads are never UTF-16 (the search does not split
    // those, the preview reads them from their start).
    DecodedText(io::ByteSource& source, FileEncoding encoding, std::uint64_t offset = 0);
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;

    std::size_t read(char* into, std::size_t size) override;  // throws what the source throws
    bool ended() const override { return m_done && m_outPos >= m_outLen; }
    // Whether a Ctrl-Z ended the input before the source's end.
    bool endedByCtrlZ() const { return m_ctrlZ; }

private:
    enum class Form { Unknown, Lines, Utf16Le, Utf16Be };

    std::size_t readSource(char* into, std::size_t size);
    std::size_t cutAtCtrlZ(char* p, std::size_t size, std::uint64_t offset);
    std::size_t formFrom(const char* first, std::size_t n);
    void decideForm();
    bool fillIn();
    void stash(const char* p, std::size_t size);
    std::size_t passLines(char* p, std::size_t size);
    void decodeSome(bool legacyToCaller);
    void decodeLines(bool legacyToCaller);
    bool judgeLine();
    std::size_t decodeLegacy(char* out, std::size_t room);
    void decodeUtf16();
    char* outRoom(std::size_t size);
    void putOut(const char* p, const char* end);
    void put(char32_t c);
    std::size_t giveOut(char* into, std::size_t size);

    io::ByteSource& m_source;
    const FileEncoding m_encoding;  // the legacy page
    Form m_form;
    std::uint64_t m_rawOffset;       // the file offset of the next byte the source gives
    bool m_rawAfterLineFeed = true;  // the byte before that one ended a line
    bool m_sourceEnded = false;      // the source has given its last byte, or Ctrl-Z cut it
    bool m_ctrlZ = false;
    bool m_done = false;           // nothing more comes but what m_out holds
    bool m_legacyLine = false;     // the current line reads in the legacy page
    bool m_legacyRun = false;      // so did the lines before, since the last judged whole
    char16_t m_highSurrogate = 0;  // UTF-16: waiting for its pair
    bool m_atLineStart = true;     // UTF-16: the next unit begins a line
    std::vector<char> m_in;        // raw bytes not yet given, from m_inPos to m_inLen
    std::size_t m_inPos = 0, m_inLen = 0;
    std::unique_ptr<char[]> m_out;  // decoded bytes not yet given, from m_outPos to m_outLen
    std::size_t m_outSize = 0, m_outPos = 0, m_outLen = 0;
};

// The source a scan of one file reads: `raw` itself with the option off, else its decoded
// text, made in `holder`.
io::ByteSource& textOf(io::ByteSource& raw, FileEncoding encoding,
                       std::optional<DecodedText>& holder, std::uint64_t offset = 0);

}  // namespace trawlet::search
