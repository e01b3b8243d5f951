// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <openssl/crypto.h>

namespace qp::crypto {

// Overwrites buffers that held passwords or keys before their memory is released. A buffer
// shared with another holder is still in use there and is only let go: detaching would copy
// it just to wipe the copy (megabytes for a message), and the last holder wipes it.
inline void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

inline void wipe(QString& text) {
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

} // namespace qp::crypto
