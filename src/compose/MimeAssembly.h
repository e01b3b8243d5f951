// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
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

} // namespace assembly

} // namespace qp::compose
