// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::store {

// A short, stable stand-in for an address or folder path inside file names, so that names
// in the store carry no readable address: one upper-case letter followed by up to nine
// digits. The text is hashed as Windows-1252 bytes and is not case-folded here.
QString nameDigest(const QString& text);

// 32-bit MurmurHash2.
quint32 murmurHash2(QByteArrayView data, quint32 seed);

} // namespace qp::store
