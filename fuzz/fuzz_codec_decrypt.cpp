// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes decrypt without a crash, and the codec is a bijection for each length: encrypting
// the plaintext again with the same nonce must give back the input exactly.
#include "crypto/SymmetricCodec.h"

#include <cstdlib>

using qp::crypto::SymmetricCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const SymmetricCodec::Key key = SymmetricCodec::deriveKey(QStringLiteral("fuzz key"));
    const QByteArrayView cipher(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray plain;
    if (!SymmetricCodec::decryptWithKey(cipher, plain, key))
        std::abort();
    if (size <= 8) {
        if (!plain.isEmpty())
            std::abort();
        return 0;
    }
    SymmetricCodec::Nonce nonce{};
    std::copy_n(data, 8, nonce.begin());
    QByteArray again;
    if (!SymmetricCodec::encryptWithNonce(plain, again, key, nonce) || again != cipher)
        std::abort();
    return 0;
}
