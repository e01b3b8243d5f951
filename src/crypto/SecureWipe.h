// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <openssl/crypto.h>

namespace qp::crypto {

// Overwrites buffers that held passwords or keys before their memory is released.
inline void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        bytes.detach();
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

inline void wipe(QString& text) {
    if (!text.isEmpty()) {
        text.detach();
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

} // namespace qp::crypto
