// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/MimeAssembly.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>
#include <openssl/rand.h>

namespace qp::compose::assembly {

using namespace Qt::Literals::StringLiterals;

namespace {

// A parameter value as a quoted string when it is plain ASCII, else in the RFC 2231 form.
QByteArray parameter(const QByteArray& name, const QString& value) {
    bool plain = true;
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u'\\')
            plain = false;
    }
    if (plain)
        return name + "=\"" + value.toLatin1() + '"';
    return name + "*=UTF-8''" + value.toUtf8().toPercentEncoding();
}

QByteArray newBoundary() {
    unsigned char random[12];
    if (RAND_bytes(random, sizeof random) != 1)
        return "=_qp_boundary";
    return "=_qp_" + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

} // namespace

QByteArray headersWithoutContent(const QByteArray& message) {
    qsizetype end = message.indexOf("\r\n\r\n");
    const qsizetype endLf = message.indexOf("\n\n");
    if (end < 0 || (endLf >= 0 && endLf < end))
        end = endLf;
    const QByteArray head = end < 0 ? message : message.left(end);
    QByteArray out;
    bool skipping = false;
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation)
            skipping = line.toLower().startsWith("content-");
        if (!skipping)
            out += line + "\r\n";
    }
    return out + "\r\n";
}

void appendBase64Lines(QByteArray& out, QByteArrayView data) {
    // Whole lines per piece (57 bytes make one line of 76 characters), so that the pieces'
    // lines are those of the whole.
    constexpr qsizetype kLineBytes = 57;
    constexpr qsizetype kPiece = kLineBytes * 4096;
    for (qsizetype at = 0; at < data.size(); at += kPiece) {
        const QByteArrayView piece = data.sliced(at, std::min(kPiece, data.size() - at));
        const QByteArray encoded = QByteArray::fromRawData(piece.data(), piece.size()).toBase64();
        for (qsizetype line = 0; line < encoded.size(); line += 76) {
            out.append(encoded.constData() + line, std::min<qsizetype>(76, encoded.size() - line));
            out.append("\r\n", 2);
        }
    }
}

QByteArray base64Lines(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size() / 57 * 78 + 80);
    appendBase64Lines(out, data);
    return out;
}

QByteArray textPart(const QString& type, const QString& charset, const QString& text) {
    QString body = text;
    body.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    const QByteArray bytes = charset.compare(u"ISO-8859-1"_s, Qt::CaseInsensitive) == 0
                                 ? body.toLatin1()
                                 : body.toUtf8();
    return "Content-Type: " + type.toLatin1() + "; charset=\"" + charset.toLatin1() +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(bytes);
}

namespace {

// The attachment part's header lines and the empty line after them; the type is guessed from
// the name and, when the name does not tell, from the first bytes of the content.
QByteArray attachmentHeader(const QString& fileName, const QMimeType& guessed) {
    const QByteArray type = guessed.isValid() && !guessed.isDefault() ? guessed.name().toLatin1()
                                                                      : "application/octet-stream";
    return "Content-Type: " + type + "; " + parameter("name", fileName) +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " +
           parameter("filename", fileName) + "\r\n\r\n";
}

} // namespace

QByteArray attachmentPart(const QString& fileName, const QByteArray& data) {
    QByteArray out;
    appendAttachmentPart(out, fileName, data);
    return out;
}

void appendAttachmentPart(QByteArray& out, const QString& fileName, const QByteArray& data) {
    out += attachmentHeader(fileName, QMimeDatabase().mimeTypeForFileNameAndData(fileName, data));
    appendBase64Lines(out, data);
}

bool appendAttachmentPart(QByteArray& out, const QString& fileName, QIODevice& file) {
    const qsizetype start = out.size();
    // The guess reads the same first bytes as it would from the content in memory.
    const QMimeType guessed = QMimeDatabase().mimeTypeForFileNameAndData(fileName, &file);
    if (!file.isOpen() || !file.seek(0))
        return false;
    out += attachmentHeader(fileName, guessed);
    QByteArray piece(57 * 4096, Qt::Uninitialized);
    for (;;) {
        // A full piece unless the file ends: the lines of the pieces are those of the whole.
        qsizetype filled = 0;
        while (filled < piece.size()) {
            const qint64 n = file.read(piece.data() + filled, piece.size() - filled);
            if (n < 0) {
                out.truncate(start);
                return false;
            }
            if (n == 0)
                break;
            filled += qsizetype(n);
        }
        appendBase64Lines(out, QByteArrayView(piece).first(filled));
        if (filled < piece.size())
            return true;
    }
}

MultipartWriter::MultipartWriter(QByteArray& out, const QString& subtype)
    : out_(out), boundary_(newBoundary()) {
    out_ += "Content-Type: multipart/" + subtype.toLatin1() + "; boundary=\"" + boundary_ +
            "\"\r\n\r\n";
}

void MultipartWriter::endPart() {
    if (partStart_ < 0)
        return;
    // A part that does not end its last line gets a line end before the next delimiter.
    if (out_.size() == partStart_ || !out_.endsWith("\r\n"))
        out_ += "\r\n";
    partStart_ = -1;
}

void MultipartWriter::nextPart() {
    endPart();
    out_ += "--" + boundary_ + "\r\n";
    partStart_ = out_.size();
}

void MultipartWriter::finish() {
    endPart();
    out_ += "--" + boundary_ + "--\r\n";
}

QByteArray multipart(const QString& subtype, const QList<QByteArray>& parts) {
    QByteArray out;
    MultipartWriter writer(out, subtype);
    for (const QByteArray& part : parts) {
        writer.nextPart();
        out += part;
    }
    writer.finish();
    return out;
}

} // namespace qp::compose::assembly
