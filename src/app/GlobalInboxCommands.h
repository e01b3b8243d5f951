// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace qp::display {
class MessageListModel;
}
namespace qp::retrieval {
class MailTransport;
}
namespace qp::store {
struct CurrentFolder;
}

namespace qp::app {

class Context;
class FolderTree;
struct FolderNode;
using retrieval::MailTransport;

// The Global Inbox commands that reach the servers. The list is the Global Inbox as shown
// (display::globalInboxRows): every row's address is a message file, either an offline copy of an
// IMAP account's INBOX in the temporary folder or a message of a POP3 account's folder.
// Selected rows are given as row numbers of that list.

// Every unread row, last to first, becomes read: its record and the row; an offline copy's
// line in its INBOX header cache file is marked seen too when the cache index holds the
// INBOX, and the message on its server. Returns how many rows changed.
int markAllReadGInbox(app::Context& ctx, MailTransport& transport, display::MessageListModel& list);

// Asks, then moves the selected messages to the local Trash and deletes the offline copies'
// messages from their accounts' INBOX (one request per account). Rows whose file went leave
// the list. Returns how many rows left it (0 when the user said No).
int deleteFromGInbox(app::Context& ctx, MailTransport& transport, display::MessageListModel& list,
                     const QList<int>& selectedRows);

// Drops the selected rows on a folder: an online folder gets them uploaded, a local one copied
// or (move mode) moved. In move mode the offline copies' messages are then deleted from their
// accounts' INBOX and the moved rows leave the list. Returns how many messages reached the
// target (0 when the upload failed).
int dragDropFromGInbox(app::Context& ctx, MailTransport& transport, display::MessageListModel& list,
                       const QList<int>& selectedRows, const store::CurrentFolder& target,
                       bool moveMode);

// The node whose folder matches an entry of the new-mail folder list: its text equals the
// entry (ignoring case), or it is an INBOX whose parent's text + "/INBOX" equals it (the
// parent is then expanded).
bool isCorrectInboxNode(const QString& resaltar, app::FolderNode* node);
// The first inbox node (Global Inbox, INBOX or POP3 inbox image) that takes new-mail entry
// number `entry`; nullptr when there is none. With `show`, that node is handed to it to be
// selected and listed.
app::FolderNode* selectInboxFolder(const app::Context& ctx, const app::FolderTree& tree, int entry,
                                   const std::function<void(app::FolderNode*)>& show = {});
// Walks up from the node, putting each parent's text and "/" before `path`, until an account
// node; then `location` is the path built and the result true. False when the top is passed.
bool nodeParentIsOnline(const app::FolderNode* tNode, const QString& path, QString& location);

// The offline copies of a renamed online folder take the new location's name: every message
// file (with its record) of the temporary folder named after the account and the old location.
// `shownFile`, the message on display, is renamed first and follows. Returns how many
// messages were renamed.
int renameOfflineCopies(app::Context& ctx, const QString& email, const QString& oldLocation,
                        const QString& newLocation, QString* shownFile = nullptr);
// The online part of "Rename Folder": RENAME on the server (the header cache follows), the
// account's folder-list file goes, the offline copies follow. Returns the new location, or an
// empty text after the warning that the mailbox could not be reached.
QString renameOnlineFolder(app::Context& ctx, MailTransport& transport, const QString& location,
                           const QString& newName, QString* shownFile = nullptr);

} // namespace qp::app
