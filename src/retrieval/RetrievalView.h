// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"

#include <QString>
#include <vector>

namespace qp::retrieval {

// What the mail transport tells the main window while it works. Every method has a harmless
// default, so tools and tests implement only what they look at; the core never touches a
// widget itself.
class RetrievalView {
public:
    virtual ~RetrievalView() = default;

    // Status bar: panel 0 names the folder kind or account, panel 1 the progress.
    virtual void showStatus(int panel, const QString& text) { (void)panel, (void)text; }
    // Hour-glass cursor.
    virtual void setBusy(bool busy) { (void)busy; }
    // enableOnlineControls and the tree's enabled state it restores afterwards.
    virtual bool onlineControlsEnabled() const { return true; }
    virtual void enableOnlineControls(bool enable) { (void)enable; }

    // The message list of an online folder.
    virtual void clearMessageList() {}
    virtual void addMessageRow(const display::MessageListRow& row) { (void)row; }
    virtual void setMessageRows(std::vector<display::MessageListRow> rows) { (void)rows; }
    // The rows listed so far for the folder being shown, and taking some of them out again
    // (by row address) before the list is shown.
    virtual std::vector<display::MessageListRow> listedRows() const { return {}; }
    virtual void removeListedRows(const QStringList& addresses) { (void)addresses; }
    // The unread count on the tree node of an online folder (tree path).
    virtual void showUnreadCount(const QString& folderPath, int unseen) {
        (void)folderPath, (void)unseen;
    }
    // The tick of "Off-line mode".
    virtual void setOfflineModeTicked(bool ticked) { (void)ticked; }

    // POP3: the header bar of the display is cleared per message; ADelete follows the connection.
    virtual void clearMessageHeaderBar() {}
    virtual void setDeleteActionEnabled(bool enabled) { (void)enabled; }
    // A POP3 account's inbox folder was created: its tree node is added (addPOP3Dir).
    virtual void pop3FolderCreated(const QString& email) { (void)email; }

    // The end of a retrieval.
    virtual bool windowVisible() const { return true; }
    virtual bool autoCheckTimerEnabled() const { return false; }
    virtual void freeSecondaryViewer() {}
    virtual void enableAndRedrawTree() {}
    // Expands the account node of the tree's INBOX node that matches a new-mail entry.
    virtual void expandInboxOf(const QString& newMailEntry) { (void)newMailEntry; }
    virtual void showGlobalInbox() {}
    // selectInboxFolder with the show flag for the first new-mail entry.
    virtual void selectAndListFolder(const QString& newMailEntry) { (void)newMailEntry; }
    virtual void refreshSpamCaption() {}
    // The Spam folder is listed again when it is the one shown.
    virtual void relistSpamFolderIfShown() {}
    virtual void useMultiFolderCaptionsAndSort() {}
    virtual void showSpamNotice(int spamCount) { (void)spamCount; }
};

} // namespace qp::retrieval
