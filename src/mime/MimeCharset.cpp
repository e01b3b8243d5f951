// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/MimeCharset.h"

#include "mime/MimeInit.h"
#include "platform/Cp1252.h"

#include <QStringDecoder>

#include <gmime/gmime.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace qp::mime {
namespace {

QByteArray canonical(QByteArrayView charset) {
    return charset.toByteArray().trimmed().toLower();
}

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
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString guessText(QByteArrayView bytes) {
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
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything it can; an unconvertible sequence becomes the replacement and the
    // input moves on by the length skip() gives, so one bad byte never loses the rest.
    template <typename Skip>
    QByteArray convert(QByteArrayView in, QByteArrayView replacement, Skip skip) {
        QByteArray out;
        out.reserve(in.size() + in.size() / 2 + 16);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buffer[4096];
        char* input = const_cast<char*>(in.data());
        size_t inputLeft = size_t(in.size());
        while (inputLeft > 0) {
            char* output = buffer;
            size_t outputLeft = sizeof buffer;
            const size_t result = iconv(cd_, &input, &inputLeft, &output, &outputLeft);
            const int error = errno;
            out.append(buffer, output - buffer);
            if (result != size_t(-1) || error == E2BIG)
                continue;
            out.append(replacement);
            if (error == EINVAL) // a sequence cut short by the end of the text
                break;
            const size_t step = std::min(inputLeft, std::max<size_t>(1, skip(input, inputLeft)));
            input += step;
            inputLeft -= step;
        }
        char* output = buffer;
        size_t outputLeft = sizeof buffer;
        iconv(cd_, nullptr, nullptr, &output, &outputLeft);
        out.append(buffer, output - buffer);
        return out;
    }

private:
    iconv_t cd_;
};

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
    const QByteArray name = canonical(charset);
    for (const auto& [label, reading] : aliases) {
        if (name == label)
            return reading;
    }
    return name;
}

QString decodeMimeText(QByteArrayView bytes, QByteArrayView charset) {
    const QByteArray name = readingCharset(charset);
    if (name.isEmpty() || isAscii(name))
        return guessText(bytes);
    if (isUtf8(name))
        return QString::fromUtf8(bytes);
    if (isWesternSingleByte(name))
        return platform::fromCp1252(bytes);
    Converter converter("UTF-8", name.constData());
    if (!converter.isOpen())
        return guessText(bytes);
    return QString::fromUtf8(
        converter.convert(bytes, "\xEF\xBF\xBD", [](const char*, size_t) { return size_t(1); }));
}

std::optional<QByteArray> encodeMimeText(QStringView text, QByteArrayView charset) {
    const QByteArray name = canonical(charset);
    if (isUtf8(name))
        return text.toUtf8();
    if (name == "windows-1252" || name == "cp1252")
        return platform::toCp1252(text);
    if (name.isEmpty())
        return std::nullopt;
    Converter converter(name.constData(), "UTF-8");
    if (!converter.isOpen())
        return std::nullopt;
    return converter.convert(text.toUtf8(), "?", utf8SequenceLength);
}

bool isKnownCharset(QByteArrayView charset) {
    const QByteArray name = canonical(charset);
    if (name.isEmpty())
        return false;
    if (isUtf8(name) || isAscii(name) || isWesternSingleByte(name))
        return true;
    return Converter("UTF-8", name.constData()).isOpen();
}

} // namespace qp::mime
