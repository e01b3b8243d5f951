// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::keys {
class KeysContext;
}

namespace qp::retrieval {

inline constexpr char16_t kImapConnectionFailure[] = u"IMAP CONNECTION FAILURE";
inline constexpr char16_t kPop3ConnectionFailure[] = u"POP3 CONNECTION FAILURE";
inline constexpr char16_t kImapDeleteFailure[] = u"IMAP DELETE FAILURE";
inline constexpr char16_t kImapExpungeFailure[] = u"IMAP EXPUNGE FAILURE";
inline constexpr char16_t kSmtpConnectionFailure[] = u"SMTP CONNECTION FAILURE";

// Appends "FAILURE: address date-and-time<br>" to the run's error log. Only the failure and
// the account's address go in: never a password, never a server's reply.
void addErrorLogEntry(keys::KeysContext& ctx, const char16_t* failure, const QString& email);
// The same followed by why, in the server's (or the network's) words: on one line, at most 500
// characters, HTML-escaped (the log is shown as HTML), and with `secret` (the account's
// password) blanked out first, should a server ever echo it.
void addErrorLogEntry(keys::KeysContext& ctx, const char16_t* failure, const QString& email,
                      const QString& reason, const QString& secret);

} // namespace qp::retrieval
