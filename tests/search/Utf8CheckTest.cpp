// The vector check of UTF-8 against the plain one, character by character: the same valid
// prefix and the same verdict on what follows it, for every sequence of the bytes where the
// rules change, wherever it falls in a 32-byte block.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "search/Utf8Check.h"
#include "search/VectorSearch.h"

using trawlet::search::plainUtf8Prefix;
using trawlet::search::utf8Prefix;

namespace {

// The bytes at which the rules change: ASCII, the continuation ranges' ends, the leads that
// restrict their second byte, those that cannot lead.
constexpr unsigned char kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                    0xC1, 0xC2, 0xC5, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF,
                                    0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFE, 0xFF};

// Both checks on `text`, and whether they agree; the vector one must answer as the plain.
void expectSame(const std::string& text) {
    const auto fast = utf8Prefix(text.data(), text.size());
    const auto plain = plainUtf8Prefix(text.data(), text.size());
    if (fast.valid != plain.valid || fast.cut != plain.cut) {
        std::string hex;
        for (const unsigned char c : text) hex += " " + std::to_string(c);
        ADD_FAILURE() << "valid " << fast.valid << "/" << plain.valid << ", cut " << fast.cut << "/"
                      << plain.cut << " for" << hex;
    }
}

}  // namespace

namespace {

void vectorAnswersAsPlain();

}  // namespace

TEST(Utf8Check, TheVectorCheckAnswersAsThePlainOne) {
    if (!trawlet::search::vectorSearch()) GTEST_SKIP() << "no vector loop on this processor";
    // 64 bytes at once where the processor can, then 32.
    for (const bool wide : {true, false}) {
        trawlet::search::allowWideVectorSearch(wide);
        SCOPED_TRACE(trawlet::search::wideVectorSearch() ? "64 bytes" : "32 bytes");
        vectorAnswersAsPlain();
    }
    trawlet::search::allowWideVectorSearch(true);
}

namespace {

void vectorAnswersAsPlain() {
    // Czech text around the sequences, so that blocks are full of two-byte letters.
    const std::string czech = "Příliš žluťoučký kůň úpěl ďábelské ódy. ";
    std::string context;
    while (context.size() < 200) context += czech;
    // Every sequence of up to four edge bytes, at each place a character may meet the end of
    // a block or of a 16-byte lane within one, and at the text's very end (a cut character).
    for (const std::size_t at : {15u, 16u, 30u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 94u}) {
        for (const unsigned char a : kEdges)
            for (const unsigned char b : kEdges)
                for (const unsigned char c : kEdges) {
                    std::string text = context.substr(0, at);
                    text += static_cast<char>(a);
                    text += static_cast<char>(b);
                    text += static_cast<char>(c);
                    expectSame(text + context.substr(0, 100));
                    expectSame(text);
                    for (const unsigned char d : {0x80, 0xBF, 0x41})
                        expectSame(text + static_cast<char>(d) + context.substr(0, 70));
                }
        if (::testing::Test::HasFailure()) return;
    }
    // Random text of valid characters of every length with faults sown in now and then.
    std::mt19937 random(7);
    const std::string pieces[] = {"a", " ", "\n", "ř", "Š",
                                  "í", "€", "ア", "😀", "\xF4\x8F\xBF\xBF"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 300);
        for (int i = 0; i < length; ++i) {
            if (random() % 97 == 0)
                text += static_cast<char>(kEdges[random() % std::size(kEdges)]);
            else
                text += pieces[random() % std::size(pieces)];
        }
        expectSame(text);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
