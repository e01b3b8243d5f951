// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/ImapRequest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace qp::display {
class MessageListModel;
}
namespace qp::retrieval {
class MailTransport;
}

namespace qp::app {

class Context;

// A message of the list as the commands reach it: its file (a local message, or the offline
// copy of an online one) and, for an online message, where it lives on the server.
struct MessageRef {
    QString address; // how the list names the row (a path or a UID)
    QString file;
    QString uid; // empty for a local message
    int account = -1;
    QString mailbox;  // the server's name of its folder
    QString treePath; // its folder as the tree names it (account e-mail + "/" + path)
    bool unread = false;
    bool online() const { return !uid.isEmpty(); }
    retrieval::ImapTarget target() const { return {account, mailbox, treePath}; }
};

// The online messages among these, by the folder they live in, in the order first met.
std::vector<std::vector<MessageRef>> groupByFolder(const std::vector<MessageRef>& messages);
QStringList uidsOf(const std::vector<MessageRef>& messages);

// The online folder of an offline copy, found from its name among the IMAP accounts' INBOX
// and listed folders; false when no folder of the tree matches.
bool locateOfflineCopy(const Context& ctx, const QString& path, int& account, QString& treePath);

// The message commands where the list holds online messages: an online folder, the Global
// Inbox (offline copies of the IMAP accounts' INBOX beside POP3 mail) and saved searches. Each
// does the server's part first and changes the offline copies, the header caches and the rows
// only as far as the server did. No window: questions go through the prompter.
class OnlineMessageCommands {
public:
    OnlineMessageCommands(Context& ctx, retrieval::MailTransport& transport,
                          display::MessageListModel& list);

    // The rows (as shown) as messages, last row first.
    std::vector<MessageRef> messagesOf(QList<int> rows) const;
    MessageRef messageOf(int row) const;
    // Online messages without an offline copy are fetched and kept as one. Returns how many
    // could not be had; the user was told why.
    int fetchMissingCopies(const std::vector<MessageRef>& messages);
    // Deletes the messages: an online one on its server, after its copy reached the local
    // Trash (in its account's trash folder for good, with its offline copy); a local one into
    // the Trash (for good when it lies there). Tells the user what failed. Returns the rows'
    // addresses of the messages that went.
    QStringList deleteMessages(const std::vector<MessageRef>& messages);
    // "Mark as Read" / "Mark as Unread": the flag on the server first; a server that cannot be
    // reached leaves its messages as they were (with a warning). Then the records, the header
    // caches and the rows. Returns how many rows changed.
    int markRead(const QList<int>& rows, bool read);
    // "Mark All Read" of an online folder.
    int markAllRead();
    // "Show Message Location": the folder of the row's message as the tree names it.
    QString locationOf(int row) const;

private:
    Context& ctx_;
    retrieval::MailTransport& transport_;
    display::MessageListModel& list_;
};

} // namespace qp::app
