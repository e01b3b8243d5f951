// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qp::mime {

// Body text in its declared charset. Without a charset, or with one no converter knows, the
// bytes are read as UTF-8 when they are valid UTF-8 and as Windows-1252 otherwise. Bytes the
// charset cannot map become U+FFFD; the rest of the text is kept.
QString decodeMimeText(QByteArrayView bytes, QByteArrayView charset);

// The text in the charset, characters it cannot hold written as '?'; nullopt when no
// converter knows the charset.
std::optional<QByteArray> encodeMimeText(QStringView text, QByteArrayView charset);

// The converter to read text labelled with this charset: labels mailers get wrong or that name a
// subset of what they really send map to the usual superset ("euc-kr" to CP949, "gb2312" to
// GB18030, "chinesebig5" to Big5-HKSCS, ...); other names come back lower-cased.
QByteArray readingCharset(QByteArrayView charset);

// True when text in this charset can be converted (the name may be any MIME alias).
bool isKnownCharset(QByteArrayView charset);

// Keeps the conversion modules of the charsets mail commonly uses loaded until the process ends.
// Each conversion (GMime's for headers included) otherwise loads its module and unloads it again
// soon after, which costs more than parsing the message; work that reads many messages calls
// this first. Cheap after the first call.
void keepCommonCharsetsLoaded();

} // namespace qp::mime
