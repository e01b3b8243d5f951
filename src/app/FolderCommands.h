// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/OnlineMessageCommands.h"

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
    // "Delete": the rows' messages once the user confirms; online ones on their servers after
    // their copies reached the local Trash (in the Global Inbox as its own command does).
    // beforeListChange runs just before the list changes (the window clears its selection
    // then). True when the list changed.
    bool deleteMessages(const QList<int>& rows, const std::function<void()>& beforeListChange);
    // "Export": one message to a file the user names, several to a folder the user chooses.
    void exportMessages(const QStringList& paths);
    // The same for rows: online messages are exported from their offline copies, fetched
    // first where missing.
    void exportRows(const QList<int>& rows);
    // "Import" into the current folder; true when any message arrived.
    bool importMessages();
    // "New Folder" under the current folder: the new folder's caption, or nullopt when the
    // folder takes no subfolders or the user cancelled.
    std::optional<QString> createFolder();
    // "Rename Folder" from its caption: how the tree must show it, with the new caption (an
    // online folder: its new location).
    enum class Renamed { No, Local, Online };
    // shownFile: the message file on display; an offline copy that moves with an online
    // folder is followed to its new name.
    Renamed renameFolder(const QString& caption, QString& newCaption, QString* shownFile = nullptr);
    // "Delete Folder", once the user confirms. An online folder's messages go to the local
    // Trash before the server deletes it; one with subfolders stays.
    bool deleteFolder();
    // "Empty Trash": the local Trash, or an online account's trash folder on its server.
    bool emptyTrash();
    // "Mark All Read" in the folder on display; online folders and the Global Inbox mark the
    // messages read on their servers too.
    void markAllRead();

    OnlineMessageCommands& online() { return online_; }

private:
    // The offline copies of an online folder whose messages the server no longer has.
    void removeFolderCopies(const QString& location, bool intoTrash);

    Context& ctx_;
    retrieval::MailTransport& transport_;
    display::MessageListModel& list_;
    OnlineMessageCommands online_;
};

} // namespace qp::app
