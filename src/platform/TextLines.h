// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

namespace qp::platform {

// Text of a settings or list file: the encoding comes from a byte-order mark (UTF-16LE,
// UTF-16BE, UTF-8); without one the bytes are Windows-1252.
QString decodeText(QByteArrayView bytes);

// Lines split at CR LF, LF or CR; a final line break does not add an empty line.
QStringList splitLines(const QString& text);

// Each line followed by CR LF, in Windows-1252 without a byte-order mark.
QByteArray joinLinesCp1252(const QStringList& lines);

// Each line followed by CR LF, as UTF-16LE with the mark FF FE.
QByteArray joinLinesUtf16(const QStringList& lines);

} // namespace qp::platform
