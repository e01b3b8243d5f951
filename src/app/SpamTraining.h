// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::retrieval {
class MailTransport;
}

namespace qp::app {

class Context;

// What "Mark as Spam" / "Mark as Not Spam" works on: the selected rows, last first.
struct TrainingRequest {
    bool spam = true;
    QStringList files; // local message files, or the offline copies of online rows
    QStringList uids;  // online folder: the rows' UIDs, in the order of `files`
    int account = -1;  // online folder: its account
    QString serverFolder;
    QString treePath;
    bool inTrash = false;
};

enum class TrainingOutcome { Done = 1, FetchFailed = 2 };

// AMarkAsSpamExecute after the question: missing offline copies fetched, the texts added to
// the spam (or good) corpus, the senders taken off the white list (or put on it and off the
// black list), the filter loaded again.
//
// Spam moves into the local Spam folder (not from Trash), and a message an IMAP server holds
// (rows of an online folder, and offline copies listed elsewhere, as in the Global Inbox)
// moves on the server into the account's Junk folder, once; a message the server keeps stays
// where it is, with its copy, and the user is told. Marking inside the Junk folder itself
// moves nothing.
//
// Not spam: copies in the local Spam folder that came from an IMAP account's Junk folder, and
// rows of that Junk folder, go back into the account's INBOX on the server; the local copy
// follows (it becomes the INBOX's offline copy, or goes until the INBOX is synchronised), so
// the message is listed once. Other messages stay where they are. `returnedToInbox` receives
// how many went back.
TrainingOutcome markMessages(Context& ctx, retrieval::MailTransport& transport,
                             const TrainingRequest& request, int* returnedToInbox = nullptr);

} // namespace qp::app
