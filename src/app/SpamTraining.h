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

enum class TrainingOutcome { Done = 1, FetchFailed = 2, DeleteFailed = 3 };

// AMarkAsSpamExecute after the question: missing offline copies fetched, the texts added to
// the spam (or good) corpus, the senders taken off the white list (or put on it and off the
// black list), spam moved into the local Spam folder (not from Trash) and deleted on the
// server for an online folder, the filter loaded again.
TrainingOutcome markMessages(Context& ctx, retrieval::MailTransport& transport,
                             const TrainingRequest& request);

} // namespace qp::app
