#pragma once

#include "app/MessageListModel.h"

#include <vector>

namespace qp::app {

class Context;

// The rows of the Global Inbox, account by account in account order: the offline copies of an
// IMAP account's INBOX, and every message of a POP3 account's inbox folder.
std::vector<MessageListRow> GlobalInboxRows(Context& ctx);

} // namespace qp::app
