// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace qp::transport::imap {

// Mailbox names in modified UTF-7 (RFC 3501 section 5.1.3). Decoding keeps a malformed
// shift sequence as it is, so a name never gets lost.
QString decodeMailboxName(QByteArrayView name);
QByteArray encodeMailboxName(const QString& name);

} // namespace qp::transport::imap
