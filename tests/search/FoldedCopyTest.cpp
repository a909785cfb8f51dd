#include "search/FoldedCopy.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

using trawlet::search::foldedCopy;

using trawlet::search::FoldLoops;

// The fold of bytes[from, from + size) by the given loops; the copy lands in a larger
// buffer, so that a write outside its range shows too.
void expectFoldsAsCharLower(FoldLoops loops, const std::string& bytes, std::size_t from,
                            std::size_t size) {
    std::string expected = bytes.substr(from, size);
    trawlet::platform::CharLowerBuffA(expected.data(), static_cast<DWORD>(expected.size()));
    std::string out(size + 64, '#');
    foldedCopy(loops, out.data() + 32, bytes.data() + from, size);
    ASSERT_EQ(out.substr(0, 32), std::string(32, '#'));
    ASSERT_EQ(out.substr(32 + size), std::string(32, '#'));
    ASSERT_EQ(out.substr(32, size), expected) << "from " << from << ", " << size << " bytes";
}

// Every check runs with each way this build and processor have: words, SSE2, AVX2.
template <typename Check>
void everyWay(Check check) {
    for (FoldLoops loops : {FoldLoops::Words, FoldLoops::Sse2, FoldLoops::Avx2}) {
        if (!trawlet::search::foldLoopsAvailable(loops)) continue;
        SCOPED_TRACE(static_cast<int>(loops));
        check([loops](const std::string& bytes, std::size_t from, std::size_t size) {
            expectFoldsAsCharLower(loops, bytes, from, size);
        });
    }
}

TEST(FoldedCopy, EveryByteValueAtEveryAlignment) {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    everyWay([&](auto expectFolds) {
        for (std::size_t from = 0; from < 40; ++from) expectFolds(bytes, from, 700);
    });
}

TEST(FoldedCopy, CharactersBeyondAsciiWhereverTheyFall) {
    // Each piece put after every length of ASCII, across the edges of 8-, 16- and 32-byte
    // windows and of the range itself, with ASCII or more of the kind after it.
    const char* kPieces[] = {
        "\xc3\x89",              // É, two bytes
        "\xd0\x96\xd0\xaf",      // ЖЯ
        "\xe2\x85\xab",          // Ⅻ, three bytes, lower form three bytes
        "\xf0\x90\x90\x80",      // a four-byte letter with a four-byte lower form
        "\xc4\xb0\xe2\x84\xaa",  // İ and the Kelvin sign: lower forms of another length
        "\x80\xbf",              // continuation bytes alone
        "\xc3",                  // a lead byte without its continuation
        "\xe2\x85",              // a three-byte character cut short
        "\xc0\x81\xed\xa0\x80\xf4\x90\x80\x80",  // overlong, surrogate, beyond U+10FFFF
    };
    everyWay([&](auto expectFolds) {
        for (const char* piece : kPieces) {
            SCOPED_TRACE(piece);
            for (std::size_t before = 0; before < 70; ++before) {
                for (const std::string& after :
                     {std::string("Z"), std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ!@[`{~"),
                      std::string(piece) + "Q" + piece, std::string()}) {
                    const std::string bytes =
                        std::string(before, 'M') + piece + after + std::string(before % 7, 'W');
                    expectFolds(bytes, 0, bytes.size());
                    // Cut inside the piece: the range starts or ends within a character.
                    expectFolds(bytes, before + 1, bytes.size() - before - 1);
                    expectFolds(bytes, 0, before + 1);
                }
            }
        }
    });
}

TEST(FoldedCopy, RandomTextAndRandomRanges) {
    // From pure ASCII to nearly none, so that stretches of both kinds come long and short.
    const std::vector<std::string> kPieces = {"a",
                                              "Z",
                                              "Hello WORLD ",
                                              "\n",
                                              "\t",
                                              "\xc3\x89",
                                              "\xc3\xa9",
                                              "\xc5\x98",
                                              "\xd0\x96",
                                              "\xe2\x85\xab",
                                              "\xf0\x90\x90\x80",
                                              "\xc4\xb0",
                                              "\x80",
                                              "\xff",
                                              "\xe2",
                                              "\0"};
    std::mt19937 random(2024);
    everyWay([&](auto expectFolds) {
        for (int round = 0; round < 400; ++round) {
            const std::size_t asciiShare = random() % 101;  // percent of pieces
            std::string bytes;
            const std::size_t pieces = random() % 600;
            for (std::size_t i = 0; i < pieces; ++i) {
                if (random() % 100 < asciiShare) {
                    bytes += kPieces[random() % 5];
                } else if (random() % 8 == 0) {
                    bytes += static_cast<char>(random());
                } else {
                    const std::string& piece = kPieces[5 + random() % (kPieces.size() - 5)];
                    bytes += piece.empty() ? std::string(1, '\0') : piece;
                }
            }
            const std::size_t from = bytes.empty() ? 0 : random() % bytes.size();
            const std::size_t size = random() % (bytes.size() - from + 1);
            SCOPED_TRACE("round " + std::to_string(round));
            expectFolds(bytes, 0, bytes.size());
            expectFolds(bytes, from, size);
            if (HasFatalFailure()) return;
        }
    });
}

}  // namespace
