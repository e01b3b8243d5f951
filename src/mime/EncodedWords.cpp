// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/EncodedWords.h"

#include <gmime/gmime.h>

#include <mutex>
#include <optional>
#include <vector>

namespace qp::mime {

namespace {

// Finds the encoded words in a header text and decodes them. findWords walks the raw bytes and has
// wordAt parse each "=?" into a charset and decoded bytes; joinAdjacentEncodedWords then merges
// runs of one charset into a single base64 word. decodeEncodedWords joins first and hands the
// result to GMime, so a character split between two words is whole again before any charset
// conversion.
struct EncodedWord {
    qsizetype begin = 0;
    qsizetype end = 0;  // one past the closing "?="
    QByteArray charset; // lower-cased, without an RFC 2231 language suffix
    QByteArray bytes;   // the decoded bytes, still in the charset
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

QByteArray decodeQ(QByteArrayView text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' ';
        } else if (c == '=' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
                   hexDigitValue(text[i + 2]) >= 0) {
            // "=E9" gives 14 * 16 + 9 = 233, one byte that still has to be read in the word's
            // charset. An '=' without two hex digits after it is kept as it stands.
            out += char(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The encoded word that starts at `at` ("=?charset?X?text?="), if one does.
std::optional<EncodedWord> wordAt(QByteArrayView raw, qsizetype at) {
    if (!raw.sliced(at).startsWith("=?"))
        return std::nullopt;
    qsizetype i = at + 2;
    const qsizetype charsetStart = i;
    while (i < raw.size() && raw[i] != '?' && !isSpace(raw[i]))
        ++i;
    // The size test comes before raw[i], raw[i + 1] and raw[i + 2] are read, so input that ends
    // inside the charset is turned down without reading past the end.
    if (i == charsetStart || i + 3 > raw.size() || raw[i] != '?')
        return std::nullopt;
    const char encoding = raw[i + 1];
    if (raw[i + 2] != '?' ||
        !(encoding == 'B' || encoding == 'b' || encoding == 'Q' || encoding == 'q'))
        return std::nullopt;
    QByteArray charset = raw.sliced(charsetStart, i - charsetStart).toByteArray().toLower();
    // "utf-8*en" becomes "utf-8", so words that differ only in their language suffix can still be
    // joined.
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset.truncate(star);
    i += 3;
    const qsizetype textStart = i;
    while (i < raw.size() && raw[i] != '?' && !isSpace(raw[i]))
        ++i;
    if (i + 1 >= raw.size() || raw[i] != '?' || raw[i + 1] != '=')
        return std::nullopt;
    const QByteArrayView text = raw.sliced(textStart, i - textStart);
    EncodedWord word;
    word.begin = at;
    word.end = i + 2;
    word.charset = charset;
    word.bytes = (encoding == 'B' || encoding == 'b') ? QByteArray::fromBase64(text.toByteArray())
                                                      : decodeQ(text);
    return word;
}

std::vector<EncodedWord> findWords(QByteArrayView raw) {
    std::vector<EncodedWord> words;
    qsizetype at = 0;
    while ((at = raw.indexOf("=?", at)) >= 0) {
        if (std::optional<EncodedWord> word = wordAt(raw, at)) {
            at = word->end;
            words.push_back(std::move(*word));
        } else {
            // Steps over the failed "=?" only, as a real word may begin right after it.
            at += 2;
        }
    }
    return words;
}

// An empty range counts as space, so two words that touch are adjacent too.
bool onlySpaceBetween(QByteArrayView raw, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (!isSpace(raw[i]))
            return false;
    }
    return true;
}

} // namespace

QByteArray joinAdjacentEncodedWords(QByteArrayView raw) {
    if (!raw.contains("=?"))
        return raw.toByteArray();
    const std::vector<EncodedWord> words = findWords(raw);
    QByteArray out;
    out.reserve(raw.size());
    qsizetype copied = 0;
    for (size_t first = 0; first < words.size();) {
        size_t last = first;
        // Only the charsets must match: a Q word and a B word can share a run, as both are held as
        // decoded bytes.
        while (last + 1 < words.size() && words[last + 1].charset == words[first].charset &&
               onlySpaceBetween(raw, words[last].end, words[last + 1].begin))
            ++last;
        if (last > first) {
            QByteArray joined;
            for (size_t k = first; k <= last; ++k)
                joined += words[k].bytes;
            out += raw.sliced(copied, words[first].begin - copied);
            // "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" joins the bytes C3 A9 into "=?utf-8?B?w6k=?=". The
            // white space inside the run is dropped.
            out += "=?" + words[first].charset + "?B?" + joined.toBase64() + "?=";
            copied = words[last].end;
        }
        first = last + 1;
    }
    // `copied` moves only past rewritten runs, so single words and the text around them go out
    // unchanged, here or with the next run.
    out += raw.sliced(copied);
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QString decodeEncodedWords(const QString& text) {
    if (!text.contains(QStringLiteral("=?")))
        return text;
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    const QByteArray utf8 = joinAdjacentEncodedWords(text.toUtf8());
    char* decoded = g_mime_utils_header_decode_text(nullptr, utf8.constData());
    if (decoded == nullptr)
        return text;
    const QString out = QString::fromUtf8(decoded);
    // GMime allocated the string, so it is freed once QString has its own copy.
    g_free(decoded);
    return out;
}

} // namespace qp::mime
