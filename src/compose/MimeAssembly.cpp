// SPDX-License-Identifier: GPL-3.0-or-later
#include "compose/MimeAssembly.h"

#include <QMimeDatabase>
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

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QByteArray out;
    out.reserve(encoded.size() + encoded.size() / 38 + 2);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76) + "\r\n";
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

QByteArray attachmentPart(const QString& fileName, const QByteArray& data) {
    const QMimeType guessed = QMimeDatabase().mimeTypeForFileNameAndData(fileName, data);
    const QByteArray type = guessed.isValid() && !guessed.isDefault() ? guessed.name().toLatin1()
                                                                      : "application/octet-stream";
    return "Content-Type: " + type + "; " + parameter("name", fileName) +
           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; " +
           parameter("filename", fileName) + "\r\n\r\n" + base64Lines(data);
}

QByteArray multipart(const QString& subtype, const QList<QByteArray>& parts) {
    const QByteArray boundary = newBoundary();
    QByteArray out =
        "Content-Type: multipart/" + subtype.toLatin1() + "; boundary=\"" + boundary + "\"\r\n\r\n";
    for (const QByteArray& part : parts) {
        out += "--" + boundary + "\r\n" + part;
        if (!part.endsWith("\r\n"))
            out += "\r\n";
    }
    return out + "--" + boundary + "--\r\n";
}

} // namespace qp::compose::assembly
