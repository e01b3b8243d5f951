// SPDX-License-Identifier: GPL-3.0-or-later
#include "crypto/Scrambler.h"

#include <cstdint>
#include <iterator>

namespace qp::crypto {
namespace {

// Linear congruential generator, re-seeded for every text so each text descrambles alone.
class TextGenerator {
public:
    explicit TextGenerator(std::uint32_t seed) : state_(seed) {}
    // Next integer in 0..range-1.
    std::uint32_t next(std::uint32_t range) {
        // The unsigned arithmetic wraps modulo 2^32, which is part of the generator; a wider type
        // would change the sequence.
        state_ = state_ * 134775813u + 1u;
        // Scales the state into the range by taking the high half of the product: state 0x80000000
        // with range 99 gives 49.
        return std::uint32_t((std::uint64_t(state_) * range) >> 32);
    }

private:
    std::uint32_t state_;
};

// The stored arrays fit just this seed and the constants in next(); changing either means
// scrambling the texts anew.
constexpr std::uint32_t kSeed = 0x2B5E1A73u;

constexpr char16_t kFixedKey[] = {0x00BF, 0x0095, 0x00B1, 0x006B, 0x0074, 0x00BB, 0x0040,
                                  0x00C6, 0x00C0, 0x00C3, 0x0039, 0x00A2, 0x00BC, 0x008B,
                                  0x0081, 0x004D, 0x0097, 0x0024, 0x005E, 0x00B5, 0x0054,
                                  0x00CA, 0x0095, 0x0097, 0x0048, 0x007D};
constexpr char16_t kProductName[] = {0x00A4, 0x00A4, 0x00BE, 0x00BC, 0x0092, 0x00AA,
                                     0x0078, 0x0078, 0x009E, 0x00C8, 0x0072, 0x009C,
                                     0x00B4, 0x00CE, 0x00A5, 0x008D, 0x0092};

} // namespace

QString unscrambleText(const char16_t* stored, qsizetype length) {
    TextGenerator gen(kSeed);
    QString out(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        // Each draw is 0..98, one per character in order. A difference below 1 wraps by 255, so
        // stored 10 with draw 40 gives -30 and then 225. For stored values up to 255 the result
        // stays within 1..255 and is never a null character.
        int c = int(stored[i]) - int(gen.next(99));
        if (c < 1)
            c += 255;
        out[i] = QChar(char16_t(c));
    }
    return out;
}

QString unscrambleText(ScrambledText which) {
    switch (which) {
    case ScrambledText::FixedKey:
        return unscrambleText(kFixedKey, qsizetype(std::size(kFixedKey)));
    case ScrambledText::ProductName:
        return unscrambleText(kProductName, qsizetype(std::size(kProductName)));
    }
    return {};
}

QString productDisplayName() {
    return unscrambleText(ScrambledText::ProductName);
}

} // namespace qp::crypto
