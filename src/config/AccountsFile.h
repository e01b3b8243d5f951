// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/Account.h"

#include <QString>

namespace qp::config {
class ConfigContext;
}

namespace qp::config {

inline constexpr char16_t kAccountsFile[] = u"b3.ini";

// Reads b3.ini under the main password. True when read or when there is no file; false when
// the file exists but its marker shows a wrong password, in which case nothing changes.
bool loadAccounts(config::ConfigContext& ctx, const QString& path = {});
bool saveAccounts(config::ConfigContext& ctx, const QString& path = {});
// Whether an accounts file opens with the password (the marker the store writes is there).
bool accountsFileOpensWith(const QString& file, const QString& password);

// A new account for the address: a POP3 server over implicit TLS (995) and submission with
// STARTTLS (587), so that nothing goes in the clear until the user asks for it. The reading
// defaults of the file are not these: a missing key keeps its old meaning.
Account newAccount(const QString& email);

// Adds an account for the address, offering to clone the account shown (index >= 0); a
// new account that is not a clone starts as newAccount() gives it.
// False, with a warning, when another account already uses the address.
bool addAccount(config::ConfigContext& ctx, const QString& email, int shownIndex, bool& cloned);

// The signature is stored on one line: CR becomes U+000C and LF U+0006.
QString encodeSignature(QString text);
QString decodeSignature(QString text);

} // namespace qp::config
