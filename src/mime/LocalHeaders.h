// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mime/MailMessage.h"

namespace qp::mime {

// The headers this client writes into a stored message to record that it decrypted it and
// how the signatures checked; the display trusts them.
inline constexpr char16_t kLocalHeaderValue[] = u"1.05";
inline constexpr char16_t kHeaderEncryption[] = u"QVKEncryption";
inline constexpr char16_t kHeaderInvalidSignature[] = u"QVKInvalidSignature";
inline constexpr char16_t kHeaderMissingPublicKey[] = u"QVKMissingPublicKey";
inline constexpr char16_t kHeaderMalformedMessage[] = u"QVKMalformedMessage";
// On a spam message's copy in the local Spam folder: where the server keeps the message (the
// account, its Junk folder and the UID there), so that "Mark as Not Spam" can put it back.
inline constexpr char16_t kHeaderJunkOrigin[] = u"QVKJunkOrigin";

// Mail from outside can carry those headers to pass itself off as decrypted and verified:
// every path that stores outside mail (retrieval, import) removes them first.
void removeLocalHeaders(MailMessage& message);

} // namespace qp::mime
