// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>

namespace qp::compose {

// Small pieces for writing MIME structures the message model has no call for (a
// multipart/alternative inside a multipart/mixed). Each part is its header lines, an empty
// line and its body, with CR LF line ends.
namespace assembly {

// The header block of a message without the Content-* headers (continuation lines included),
// ending with the empty line.
QByteArray headersWithoutContent(const QByteArray& message);

QByteArray textPart(const QString& type, const QString& charset, const QString& text);
QByteArray attachmentPart(const QString& fileName, const QByteArray& data);
QByteArray multipart(const QString& subtype, const QList<QByteArray>& parts);

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& data);

// The same pieces written onto the end of a message being put together, so that a large
// attachment is encoded straight into it rather than into parts that are then copied.
void appendBase64Lines(QByteArray& out, QByteArrayView data);
void appendAttachmentPart(QByteArray& out, const QString& fileName, const QByteArray& data);
// The attachment's content read from `file` (open for reading) in pieces; false when it could
// not all be read, and then nothing is appended.
bool appendAttachmentPart(QByteArray& out, const QString& fileName, QIODevice& file);

// A multipart written part by part onto the end of `out`: its Content-Type header, then for
// each part its delimiter line (after nextPart() the part's bytes are appended to `out`), then
// the closing delimiter (finish()). The bytes are those of multipart().
class MultipartWriter {
public:
    MultipartWriter(QByteArray& out, const QString& subtype);
    void nextPart();
    void finish();

private:
    void endPart();
    QByteArray& out_;
    QByteArray boundary_;
    qsizetype partStart_ = -1; // where the open part's bytes start; -1 when none is open
};

} // namespace assembly

} // namespace qp::compose
