// SPDX-License-Identifier: GPL-3.0-or-later
#include "mime/LocalHeaders.h"

namespace qp::mime {

// Deletes each occurrence of the five local headers; a message that carries none is not marked as
// changed here.
void removeLocalHeaders(MailMessage& message) {
    for (const char16_t* name :
         {kHeaderEncryption, kHeaderInvalidSignature, kHeaderMissingPublicKey,
          kHeaderMalformedMessage, kHeaderJunkOrigin})
        message.removeHeader(QString::fromUtf16(name));
}

} // namespace qp::mime
