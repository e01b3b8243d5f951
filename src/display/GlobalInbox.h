// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"

#include <vector>

namespace qp::keys {
class KeysContext;
}

namespace qp::display {

// The rows of the Global Inbox, account by account in account order: the offline copies of an
// IMAP account's INBOX, and every message of a POP3 account's inbox folder.
std::vector<MessageListRow> globalInboxRows(keys::KeysContext& ctx);

} // namespace qp::display
