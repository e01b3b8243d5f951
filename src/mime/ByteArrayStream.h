// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// GMime streams over a QByteArray, so that a message's bytes are held once: parsing reads
// the caller's array in place (the parts' contents stay views into it), and writing a message
// out appends to the array that is handed back, rather than to a buffer of GMime's that is
// then copied whole. Only the mime layer's own files include this.
#include <QByteArray>
#include <QByteArrayView>

#include <gmime/gmime.h>

#include <functional>

namespace qp::mime::detail {

// A stream over `bytes` (shared, not copied): reading starts at the first byte; writing
// replaces or extends the stream's own copy, which byteArrayStreamBytes() hands back.
GMimeStream* newByteArrayStream(const QByteArray& bytes = {});
// An empty stream to write to, with room for `room` bytes taken at once.
GMimeStream* newByteArrayOutput(qsizetype room);
// The stream's bytes, shared (the whole array, whatever the stream's bounds).
QByteArray byteArrayStreamBytes(GMimeStream* stream);
// A stream that passes everything written to `sink` and keeps nothing; it cannot be read.
GMimeStream* newSinkStream(std::function<void(QByteArrayView)> sink);

} // namespace qp::mime::detail
