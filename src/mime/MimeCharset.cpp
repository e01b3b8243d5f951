// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeCharset.h"

#include "mime/MimeInit.h"
#include "platform/Cp1252.h"

#include <QStringDecoder>

#include <gmime/gmime.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qp::mime {
namespace {

// Turns mail bytes into text and text into bytes by charset label. A label is first trimmed and
// lower-cased, and for decoding also mapped to a wider charset. UTF-8 and Windows-1252 have direct
// paths; other charsets go through an iconv converter from a per-thread cache. Decoding falls back
// to guessing when the label is of no use, while encoding reports failure instead.
QByteArray canonical(QByteArrayView charset) {
    return charset.toByteArray().trimmed().toLower();
}

// Compares exactly, as the other name tests do, so the name must already have passed through
// canonical().
bool isUtf8(const QByteArray& name) {
    return name == "utf-8" || name == "utf8";
}

bool isAscii(const QByteArray& name) {
    return name == "us-ascii" || name == "ascii" || name == "us_ascii" || name == "ansi_x3.4-1968";
}

// Mailers that declare Latin-1 routinely send Windows-1252 punctuation in 0x80..0x9F, where
// Latin-1 has only unused controls; reading both as Windows-1252 shows what the writer meant.
bool isWesternSingleByte(const QByteArray& name) {
    return name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" ||
           name == "latin1" || name == "latin-1" || name == "l1" || name == "windows-1252" ||
           name == "cp1252" || name == "x-cp1252";
}

bool isValidUtf8(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // more input and the bytes would pass as valid.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // decode() is lazy: the conversion, and with it the error flag, only happens when the result
    // becomes a QString.
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString guessText(QByteArrayView bytes) {
    // UTF-8 has to be tried first, because a single-byte reading accepts nearly anything: C3 A9
    // would become two characters instead of "é". A lone E9 is not valid UTF-8 and is read as
    // Windows-1252.
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return platform::fromCp1252(bytes);
}

// An iconv descriptor opened through GMime, which also knows the MIME aliases of charsets.
class Converter {
public:
    Converter(const char* to, const char* from) {
        ensureMimeInitialised();
        cd_ = g_mime_iconv_open(to, from);
    }
    ~Converter() {
        if (isOpen())
            g_mime_iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // A failed open gives -1, not null. convert() must only be called when this is true.
    bool isOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything it can; an unconvertible sequence becomes the replacement and the
    // input moves on by the length skip() gives, so one bad byte never loses the rest.
    template <typename Skip>
    QByteArray convert(QByteArrayView in, QByteArrayView replacement, Skip skip) {
        QByteArray out;
        out.reserve(in.size() + in.size() / 2 + 16);
        // Returns the descriptor to its initial shift state, as a cached one may have been left in
        // the middle of a sequence by the previous text.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[4096];
        char* input = const_cast<char*>(in.data());
        size_t inputLeft = size_t(in.size());
        while (inputLeft > 0) {
            char* output = buffer;
            size_t outputLeft = sizeof buffer;
            const size_t result = iconv(cd_, &input, &inputLeft, &output, &outputLeft);
            // Saved at once, since the append below may allocate and change errno.
            const int error = errno;
            out.append(buffer, output - buffer);
            // E2BIG only means the buffer is full: input has already moved on, and the next round
            // continues with an empty buffer.
            if (result != size_t(-1) || error == E2BIG)
                continue;
            out.append(replacement);
            if (error == EINVAL) // a sequence cut short by the end of the text
                break;
            // The step is at least 1, so the loop always advances, and at most inputLeft, so it
            // never runs past the end.
            const size_t step = std::min(inputLeft, std::max<size_t>(1, skip(input, inputLeft)));
            input += step;
            inputLeft -= step;
        }
        // Stateful charsets such as ISO-2022-JP may need a closing sequence to return to ASCII;
        // this call writes it.
        char* output = buffer;
        size_t outputLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &output, &outputLeft);
        out.append(buffer, output - buffer);
        return out;
    }

private:
    iconv_t cd_;
};

// Opening a descriptor loads the charset's conversion module and closing the last one unloads
// it again, which costs more than converting a message; each thread keeps the ones it used.
Converter& cachedConverter(const char* to, const QByteArray& from) {
    struct Entry {
        QByteArray to, from;
        std::unique_ptr<Converter> converter;
    };
    // One cache per thread, because a descriptor carries conversion state and cannot be shared by
    // concurrent calls.
    thread_local std::vector<Entry> cache;
    for (Entry& e : cache) {
        if (e.from == from && e.to == to)
            return *e.converter;
    }
    // With 16 entries kept, a 17th pair drops the one added first, even if it was used recently. A
    // returned reference is therefore only good until a later call evicts it.
    constexpr size_t kKept = 16;
    if (cache.size() >= kKept)
        cache.erase(cache.begin());
    // A converter that failed to open is kept too, so an unknown charset is not looked up again
    // for each text.
    cache.push_back({QByteArray(to), from, std::make_unique<Converter>(to, from.constData())});
    return *cache.back().converter;
}

// Length of the UTF-8 sequence that starts at p (1 for a stray byte).
size_t utf8SequenceLength(const char* p, size_t left) {
    const auto lead = static_cast<unsigned char>(*p);
    size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    // Lead byte E2 gives 3, but only 2 when just two bytes are left.
    return std::min(length, left);
}

} // namespace

QByteArray readingCharset(QByteArrayView charset) {
    static const std::pair<const char*, const char*> aliases[] = {
        {"euc-kr", "cp949"},           {"ks_c_5601-1987", "cp949"},
        {"ks_c_5601", "cp949"},        {"korean", "cp949"},
        {"gb2312", "gb18030"},         {"gbk", "gb18030"},
        {"x-gbk", "gb18030"},          {"cn-gb", "gb18030"},
        {"chinese", "gb18030"},        {"big5", "big5-hkscs"},
        {"chinesebig5", "big5-hkscs"}, {"x-x-big5", "big5-hkscs"},
        {"cn-big5", "big5-hkscs"},     {"x-sjis", "shift_jis"},
        {"shift-jis", "shift_jis"},    {"sjis", "shift_jis"},
        {"x-euc-jp", "euc-jp"},        {"tis-620", "cp874"},
        {"iso-8859-11", "cp874"},      {"windows-874", "cp874"},
        {"iso-8859-9", "cp1254"},      {"unicode-1-1-utf-7", "utf-7"},
    };
    // The labels above are lower case to match this: " GB2312 " becomes "gb2312" and is read as
    // "gb18030".
    const QByteArray name = canonical(charset);
    for (const auto& [label, reading] : aliases) {
        if (name == label)
            return reading;
    }
    return name;
}

QString decodeMimeText(QByteArrayView bytes, QByteArrayView charset) {
    const QByteArray name = readingCharset(charset);
    // Text declared as ASCII may still hold bytes above 0x7F, so it is guessed like unlabelled
    // text.
    if (name.isEmpty() || isAscii(name))
        return guessText(bytes);
    if (isUtf8(name))
        return QString::fromUtf8(bytes);
    if (isWesternSingleByte(name))
        return platform::fromCp1252(bytes);
    Converter& converter = cachedConverter("UTF-8", name);
    if (!converter.isOpen())
        return guessText(bytes);
    // The replacement is U+FFFD in UTF-8, the converter's output encoding. Skipping one byte at a
    // time lets reading resume at the next byte that converts.
    return QString::fromUtf8(
        converter.convert(bytes, "\xEF\xBF\xBD", [](const char*, size_t) { return size_t(1); }));
}

std::optional<QByteArray> encodeMimeText(QStringView text, QByteArrayView charset) {
    // The reading aliases are not applied here, as they could produce characters outside the
    // charset the label names.
    const QByteArray name = canonical(charset);
    if (isUtf8(name))
        return text.toUtf8();
    // Latin-1 is left out on purpose of this branch: "€" has a Windows-1252 byte but none in
    // Latin-1, where it has to become "?".
    if (name == "windows-1252" || name == "cp1252")
        return platform::toCp1252(text);
    if (name.isEmpty())
        return std::nullopt;
    Converter& converter = cachedConverter(name.constData(), "UTF-8");
    if (!converter.isOpen())
        return std::nullopt;
    // Skipping the whole UTF-8 sequence gives one "?" per character; "€" is three bytes and would
    // otherwise give three.
    return converter.convert(text.toUtf8(), "?", utf8SequenceLength);
}

bool isKnownCharset(QByteArrayView charset) {
    const QByteArray name = canonical(charset);
    if (name.isEmpty())
        return false;
    if (isUtf8(name) || isAscii(name) || isWesternSingleByte(name))
        return true;
    // The opened converter stays in the cache, ready for a later decode under the same name.
    return cachedConverter("UTF-8", name).isOpen();
}

void keepCommonCharsetsLoaded() {
    static std::once_flag once;
    std::call_once(once, [] {
        static constexpr const char* charsets[] = {
            "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",   "ISO-8859-5",
            "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10",
            "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "WINDOWS-1250",
            "WINDOWS-1251", "WINDOWS-1252", "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
            "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258", "KOI8-R",       "KOI8-U",
            "GB18030",      "GBK",          "BIG5",         "BIG5-HKSCS",   "SHIFT_JIS",
            "EUC-JP",       "ISO-2022-JP",  "EUC-KR",       "CP949",        "CP874",
            "UTF-7",        "UTF-16",       "UTF-32"};
        // Never closed: an open descriptor is what keeps a module loaded.
        for (const char* charset : charsets)
            (void)iconv_open("UTF-8", charset);
    });
}

} // namespace qp::mime
