// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"
#include <QString>

#include <QStringList>
#include <vector>

namespace qp::keys {
class KeysContext;
}
namespace qp::mime {
class MailMessage;
}
namespace qp::spam {
class BayesFilter;
struct SpamLists;
} // namespace qp::spam

namespace qp::retrieval {

class MailTransport;
struct ImapRequest;

// The lists the spam decision reads, from the session: white, black, both address books'
// addresses, the word lists.
spam::SpamLists spamListsOf(keys::KeysContext& ctx);

// CheckSpamList: the newly retrieved files of one account scored; spam leaves the white list,
// moves into the local Spam folder and, for an online account, is deleted on the server.
// `files` keeps only the spam; the return value is the number of spam files.
int checkSpamList(keys::KeysContext& ctx, MailTransport& transport, const spam::BayesFilter& filter,
                  QStringList& files, ImapRequest& request);

// CheckSpam: the messages listed for the online folder on display scored; spam is handled as
// above. Returns the addresses of the rows that were spam (they leave the list).
QStringList checkShownFolder(keys::KeysContext& ctx, MailTransport& transport,
                             const spam::BayesFilter& filter,
                             const std::vector<display::MessageListRow>& rows,
                             ImapRequest& request);

// Sets the transport's spam steps: the checks run after each account's retrieval while the
// filter is loaded and spam checking is on, and when an online folder is shown.
void installSpamChecks(keys::KeysContext& ctx, MailTransport& transport,
                       const spam::BayesFilter& filter);

} // namespace qp::retrieval
