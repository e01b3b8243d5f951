// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"
#include <QString>

#include <QStringList>
#include <optional>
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
struct ImapTarget;

// The lists the spam decision reads, from the session: white, black, both address books'
// addresses, the word lists.
spam::SpamLists spamListsOf(keys::KeysContext& ctx);

// CheckSpamList: the newly retrieved files of one account scored; spam leaves the white list
// and moves into the local Spam folder and, for an online account, into the account's Junk
// folder on the server (fileOnlineSpam). `files` keeps only the spam filed into Spam; the
// return value is their number. For an online account the check notes that the INBOX has been
// looked at up to the newest of the files.
int checkSpamList(keys::KeysContext& ctx, MailTransport& transport, const spam::BayesFilter& filter,
                  QStringList& files, ImapRequest& request);

// CheckSpam: the messages listed for the online folder on display that arrived since the
// folder was last checked (a UID above the highest one looked at, while the folder keeps its
// UIDVALIDITY) scored; spam is handled as above. The account's Junk folder itself is not
// checked. Returns the addresses of the rows filed into Spam (they leave the list).
QStringList checkShownFolder(keys::KeysContext& ctx, MailTransport& transport,
                             const spam::BayesFilter& filter,
                             const std::vector<display::MessageListRow>& rows,
                             ImapRequest& request);

// Where the server keeps a spam message whose copy is in the local Spam folder: the account,
// its Junk folder and the message's UID there (0 when the server did not tell). Written into
// the copy as the local header QVKJunkOrigin.
struct JunkOrigin {
    QString email;
    QString junkFolder;
    qint64 uidValidity = 0;
    qint64 uid = 0;
};
QString junkOriginText(const JunkOrigin& origin);
std::optional<JunkOrigin> parseJunkOrigin(const QString& text);
std::optional<JunkOrigin> junkOriginOf(keys::KeysContext& ctx, const QString& messageFile);

// The spam of an online folder: the messages (UIDs, with their offline copies in the same
// order) move into the account's Junk folder on the server, and the copies, marked with where
// the messages went, into the local Spam folder. A message the server keeps stays where it
// is, its copy too, so that it is neither lost nor fetched and filed again; the error log and
// (while the window is shown) a warning say which and why. Returns the copies filed.
QStringList fileOnlineSpam(keys::KeysContext& ctx, MailTransport& transport,
                           const ImapTarget& source, const QStringList& copies,
                           const QStringList& uids, bool close);

// "Mark as Not Spam" for copies in the local Spam folder that came from an IMAP account's
// Junk folder: the messages go back into that account's INBOX on the server (appended from
// the copy when Junk no longer has them), and each copy becomes the INBOX's offline copy
// under its new UID, or goes when the server does not tell that UID (the next
// synchronisation fetches it), so the message is listed once. Other files are left alone; what
// the server refused stays in Spam and the user is told. Returns how many went back.
int returnSpamToInbox(keys::KeysContext& ctx, MailTransport& transport, const QStringList& files);
// The same for messages of the account's online Junk folder, given by UID with their offline
// copies in the same order.
int returnJunkToInbox(keys::KeysContext& ctx, MailTransport& transport, const ImapTarget& junk,
                      const QStringList& copies, const QStringList& uids);

// Sets the transport's spam steps: the checks run after each account's retrieval while the
// filter is loaded and spam checking is on, and when an online folder is shown.
void installSpamChecks(keys::KeysContext& ctx, MailTransport& transport,
                       const spam::BayesFilter& filter);

} // namespace qp::retrieval
