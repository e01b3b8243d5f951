// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qp::display {
class MessageListModel;
}
namespace qp::retrieval {
class MailTransport;
}

namespace qp::app {

class Context;

// The commands of the Folder and Message menus on the folder on display, without a window:
// they check what the folder allows, ask through the prompter, change the store (and the
// servers, for the Global Inbox) and the message list. The window then shows the result in
// its tree.
class FolderCommands {
public:
    FolderCommands(Context& ctx, retrieval::MailTransport& transport,
                   display::MessageListModel& list);

    // The local message files among the rows, last row first (online rows have none).
    QStringList localPaths(QList<int> rows) const;
    // "Delete": the rows' messages; in the Global Inbox with the IMAP accounts' server copies,
    // elsewhere once the user confirms. beforeListChange runs just before the list changes
    // (the window clears its selection then). True when the list changed.
    bool deleteMessages(const QList<int>& rows, const std::function<void()>& beforeListChange);
    // "Export": one message to a file the user names, several to a folder the user chooses.
    void exportMessages(const QStringList& paths);
    // "Import" into the current folder; true when any message arrived.
    bool importMessages();
    // "New Folder" under the current folder: the new folder's caption, or nullopt when the
    // folder takes no subfolders or the user cancelled.
    std::optional<QString> createFolder();
    // "Rename Folder" from its caption: how the tree must show it, with the new caption.
    enum class Renamed { No, Local, Online };
    // shownFile: the message file on display; an offline copy that moves with an online
    // folder is followed to its new name.
    Renamed renameFolder(const QString& caption, QString& newCaption, QString* shownFile = nullptr);
    // "Delete Folder", once the user confirms.
    bool deleteFolder();
    // "Empty Trash" of the local folders.
    bool emptyTrash();
    // "Mark All Read" in the folder on display (the Global Inbox marks the server's caches).
    void markAllRead();

private:
    Context& ctx_;
    retrieval::MailTransport& transport_;
    display::MessageListModel& list_;
};

} // namespace qp::app
