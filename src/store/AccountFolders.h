// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace qp::config {
struct Account;
}

namespace qp::store {

class StoreContext;

void deleteAccount(StoreContext& ctx, int index);
// An IMAP account's folder list file and offline copies removed (nothing for POP3).
void removeOnlineData(StoreContext& ctx, const config::Account& account);
// The account of the current folder, or -1.
int activeEmailAccount(const StoreContext& ctx);

} // namespace qp::store
