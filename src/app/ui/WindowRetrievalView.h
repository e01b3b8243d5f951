// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/RetrievalView.h"

class QTreeWidgetItem;

namespace qp::app::ui {

class MainWindow;

// What the mail transport shows while it works, on the main window: status texts, the busy
// state, the online rows as they arrive, and the controls that must stay off meanwhile.
class WindowRetrievalView : public retrieval::RetrievalView {
public:
    explicit WindowRetrievalView(MainWindow& w);
    void showStatus(int panel, const QString& text) override;
    void setBusy(bool busy) override;
    bool onlineControlsEnabled() const override;
    void enableOnlineControls(bool enable) override;
    void clearMessageList() override;
    void addMessageRow(const display::MessageListRow& row) override;
    void setMessageRows(std::vector<display::MessageListRow> rows) override;
    std::vector<display::MessageListRow> listedRows() const override;
    void removeListedRows(const QStringList& addresses) override;
    void showUnreadCount(const QString& folderPath, int unseen) override;
    void setOfflineModeTicked(bool ticked) override;
    void clearMessageHeaderBar() override;
    void setDeleteActionEnabled(bool enabled) override;
    void pop3FolderCreated(const QString&) override;
    bool windowVisible() const override;
    bool autoCheckTimerEnabled() const override;
    void enableAndRedrawTree() override;
    void showGlobalInbox() override;
    void expandInboxOf(const QString& newMailEntry) override;
    void selectAndListFolder(const QString& newMailEntry) override;
    // showSPAMLabel: the Spam folder's unread count in its caption.
    void refreshSpamCaption() override;
    void relistSpamFolderIfShown() override;
    // SpamMessage: the count appended to the status bar's second panel.
    void showSpamNotice(int spamCount) override;

private:
    // The tree item of the inbox that a new-mail entry names (its account opened), selected
    // and listed when asked.
    QTreeWidgetItem* inboxItemOf(const QString& newMailEntry, bool select) const;
    MainWindow& w_;
};

} // namespace qp::app::ui
