// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/NameDigest.h"

#include "platform/Cp1252.h"

#include <utility>

namespace qp::store {

// Turns text into a short file-name token. nameDigest encodes the text as Windows-1252, hashes it
// with murmurHash2 under a fixed seed, swaps digits of the decimal result and replaces the first
// one with a letter. The same text gives the same token, which lets a caller find a file again by
// recomputing its name, so a change to the seed, the swap tables or the letters orphans files
// already named.
quint32 murmurHash2(QByteArrayView data, quint32 seed) {
    constexpr quint32 m = 0x5BD1E995u;
    constexpr int r = 24;
    auto len = quint32(data.size());
    quint32 h = seed ^ len;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    while (len >= 4) {
        quint32 k = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        len -= 4;
    }
    switch (len) {
    case 3:
        h ^= quint32(p[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= quint32(p[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= quint32(p[0]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

namespace {
// This store's own constants; other stores may choose differently.
constexpr quint32 kSeed = 0x51C7A2E9u;
constexpr std::pair<int, int> kLongSwaps[] = {{0, 7}, {2, 5}, {3, 8}, {1, 6}};
constexpr std::pair<int, int> kShortSwaps[] = {{0, 4}, {1, 3}, {2, 4}};
constexpr char16_t kLetters[] = u"KQWZRTPMXJ";
} // namespace

QString nameDigest(const QString& text) {
    QString digits = QString::number(murmurHash2(platform::toCp1252(text), kSeed));
    const auto swap = [&digits](std::pair<int, int> p) {
        std::swap(digits[p.first], digits[p.second]);
    };
    // The swaps run in table order, and each length test keeps their indexes inside the string.
    // 12345 becomes 52341, 54321, then 54123, and the leading 5 picks T: T4123.
    if (digits.size() > 8) {
        for (auto p : kLongSwaps)
            swap(p);
    } else if (digits.size() >= 5) {
        for (auto p : kShortSwaps)
            swap(p);
    }
    digits[0] = QChar(kLetters[digits[0].unicode() - u'0']);
    return digits;
}

} // namespace qp::store
