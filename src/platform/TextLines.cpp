// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TextLines.h"

#include "platform/Cp1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qp::platform {

// Turns the bytes of text files into strings and lines, and lines back into bytes. decodeText()
// tests the marks in turn and hands unmarked bytes to fromCp1252(); splitLines() works on the
// decoded text, and the two join functions write the forms that decodeText() distinguishes.
QString decodeText(QByteArrayView bytes) {
    const auto startsWith = [&](std::initializer_list<unsigned char> mark) {
        // Checked first, so that input shorter than the mark, or empty, is never indexed past its
        // end.
        if (bytes.size() < qsizetype(mark.size()))
            return false;
        qsizetype i = 0;
        for (unsigned char m : mark) {
            if (static_cast<unsigned char>(bytes[i++]) != m)
                return false;
        }
        return true;
    };
    if (startsWith({0xFF, 0xFE})) {
        // The mark is already sliced off; the flag keeps the decoder from swallowing a U+FEFF that
        // follows it.
        QStringDecoder dec(QStringConverter::Utf16LE, QStringConverter::Flag::ConvertInitialBom);
        return dec.decode(bytes.sliced(2));
    }
    if (startsWith({0xFE, 0xFF})) {
        QStringDecoder dec(QStringConverter::Utf16BE, QStringConverter::Flag::ConvertInitialBom);
        return dec.decode(bytes.sliced(2));
    }
    if (startsWith({0xEF, 0xBB, 0xBF}))
        return QString::fromUtf8(bytes.sliced(3));
    return fromCp1252(bytes);
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // In "a\r\nb" the CR at 1 ends "a" and the LF is skipped, so start becomes 3;
            // otherwise the LF would add an empty line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray joinLinesCp1252(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += toCp1252(line);
        out += "\r\n";
    }
    return out;
}

QByteArray joinLinesUtf16(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += u"\r\n";
    }
    QStringEncoder enc(QStringConverter::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

} // namespace qp::platform
