// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/WindowRetrievalView.h"

#include "app/Context.h"
#include "app/FolderTree.h"
#include "app/GlobalInboxCommands.h"
#include "app/ui/MainWindow.h"
#include "display/ui/MessagePane.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QAction>
#include <QMenuBar>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;

// Turns the calls of a mail retrieval into changes of the main window's widgets and state, reached
// through w_. Arriving rows are collected in onlineRows_, apart from the model behind the list.
// Tree items and folder nodes are paired in nodes_, which is searched in both directions to find
// the caption or item to change. Some calls only leave a mark for later: pop3FolderCreated sets
// treeNeedsRebuild_, which enableAndRedrawTree acts on and clears.
WindowRetrievalView::WindowRetrievalView(MainWindow& w) : w_(w) {}

void WindowRetrievalView::showStatus(int panel, const QString& text) {
    w_.showStatus(panel, text);
}

void WindowRetrievalView::setBusy(bool busy) {
    w_.showBusy(busy);
}

// The tree stands for the whole group, since enableOnlineControls switches it together with the
// list and the menu bar. enableAndRedrawTree enables the tree alone, and the answer is true from
// then on.
bool WindowRetrievalView::onlineControlsEnabled() const {
    return w_.treeView_->isEnabled();
}

void WindowRetrievalView::enableOnlineControls(bool enable) {
    // Nothing may start a second network operation while one runs.
    w_.treeView_->setEnabled(enable);
    w_.listView_->setEnabled(enable);
    w_.menuBar()->setEnabled(enable);
    // The button pointer can be null, unlike the widgets above, which are used unchecked.
    if (w_.getMessages_)
        w_.getMessages_->setEnabled(enable);
}

void WindowRetrievalView::clearMessageList() {
    w_.onlineRows_.clear();
    w_.model_.setRows({});
}

// Only collects the row; the model is not told here.
void WindowRetrievalView::addMessageRow(const display::MessageListRow& row) {
    w_.onlineRows_.push_back(row);
}

void WindowRetrievalView::setMessageRows(std::vector<display::MessageListRow> rows) {
    w_.onlineRows_ = std::move(rows);
}

std::vector<display::MessageListRow> WindowRetrievalView::listedRows() const {
    return w_.onlineRows_;
}

void WindowRetrievalView::removeListedRows(const QStringList& addresses) {
    // The set makes each row cost one lookup. Every row with a listed address goes, and addresses
    // without a row are ignored.
    const QSet<QString> gone(addresses.cbegin(), addresses.cend());
    std::erase_if(w_.onlineRows_,
                  [&](const display::MessageListRow& r) { return gone.contains(r.address); });
}

// Counts for a folder other than the current one are dropped. The node keeps the caption and the
// item shows a copy of it, so both are updated; an item without a node is left alone.
void WindowRetrievalView::showUnreadCount(const QString& folderPath, int unseen) {
    if (folderPath != w_.ctx_.currentFolder.Location)
        return;
    if (FolderNode* node = w_.nodes_.value(w_.lastItem_)) {
        setUnreadCaption(node, unseen);
        w_.lastItem_->setText(0, node->caption);
    }
}

void WindowRetrievalView::setOfflineModeTicked(bool ticked) {
    w_.actions_[u"offline"_s]->setChecked(ticked);
}

void WindowRetrievalView::clearMessageHeaderBar() {
    w_.pane_->showMessageBar({}, {}, {}, {}, {});
}

void WindowRetrievalView::setDeleteActionEnabled(bool enabled) {
    w_.actions_[u"delete"_s]->setEnabled(enabled);
}

void WindowRetrievalView::pop3FolderCreated(const QString&) {
    // Only marks the tree as out of date, so several new folders in one run cost a single rebuild.
    w_.treeNeedsRebuild_ = true;
}

bool WindowRetrievalView::windowVisible() const {
    return w_.isVisible();
}

bool WindowRetrievalView::autoCheckTimerEnabled() const {
    // Without a notifier the answer is false.
    return w_.notifier_ && w_.notifier_->autoCheckEnabled();
}

void WindowRetrievalView::enableAndRedrawTree() {
    w_.treeView_->setEnabled(true);
    if (w_.treeNeedsRebuild_) {
        w_.treeNeedsRebuild_ = false;
        w_.folderTree_.populateTreeView(w_.ctx_, false);
        w_.fillTree();
        // A tree made anew has no counts: the Spam folder's is put back.
        refreshSpamCaption();
    } else {
        w_.refreshTreeDecorations();
    }
}

// selectInboxFolder reports the inbox's node through the callback, and the reverse lookup in
// nodes_ gives its item. The result stays nullptr if no node is reported or the node has no item;
// nothing is expanded or selected then.
QTreeWidgetItem* WindowRetrievalView::inboxItemOf(const QString& newMailEntry, bool select) const {
    QTreeWidgetItem* found = nullptr;
    selectInboxFolder(w_.ctx_, w_.folderTree_, int(w_.ctx_.newMailFolders.indexOf(newMailEntry)),
                      [&](FolderNode* node) { found = w_.nodes_.key(node); });
    if (found && found->parent())
        found->parent()->setExpanded(true);
    if (found && select) {
        // The flag is up only while the folder is chosen, so code that runs from the selection
        // change can tell a relisting from a user's click. Selecting the item that is already
        // current emits no change signal, hence the direct call for that case.
        w_.relisting_ = true;
        if (w_.treeView_->currentItem() == found)
            w_.showChosenFolder(found); // listed again: it holds new mail
        else
            w_.treeView_->setCurrentItem(found);
        w_.relisting_ = false;
    }
    return found;
}

void WindowRetrievalView::expandInboxOf(const QString& newMailEntry) {
    inboxItemOf(newMailEntry, false);
}

void WindowRetrievalView::selectAndListFolder(const QString& newMailEntry) {
    inboxItemOf(newMailEntry, true);
}

// If the tree has no such item, the selection stays as it is.
void WindowRetrievalView::showGlobalInbox() {
    if (QTreeWidgetItem* global = w_.itemOf({u"Local Folders"_s, u"Global Inbox"_s}))
        w_.treeView_->setCurrentItem(global);
}

// The count comes from the stored records, one for each marked 'U', and not from the caption shown
// so far.
void WindowRetrievalView::refreshSpamCaption() {
    const QString spam = store::getLocalSpecialFolder(w_.ctx_, u"Spam"_s);
    int unread = 0;
    for (const store::MessageRecord& r : store::listFolder(w_.ctx_, spam))
        unread += r.unseen == u'U' ? 1 : 0;
    QTreeWidgetItem* item = nullptr;
    // Nodes are matched by folder location, and the loop ends at the first match.
    for (auto it = w_.nodes_.cbegin(); it != w_.nodes_.cend() && !item; ++it) {
        if (w_.folderTree_.folderOfNode(w_.ctx_, it.value()).Location == spam)
            item = it.key();
    }
    if (FolderNode* node = item ? w_.nodes_.value(item) : nullptr) {
        setUnreadCaption(node, unread);
        item->setText(0, node->caption);
    }
    // "Spam" joins the new-mail folders at most once; a count of zero does not take it out here.
    if (unread > 0 && !w_.ctx_.newMailFolders.contains(u"Spam"_s))
        w_.ctx_.newMailFolders.append(u"Spam"_s);
}

void WindowRetrievalView::relistSpamFolderIfShown() {
    if (w_.ctx_.currentFolder.Location == store::getLocalSpecialFolder(w_.ctx_, u"Spam"_s))
        w_.refreshFolder();
}

void WindowRetrievalView::showSpamNotice(int spamCount) {
    // Kept until the main window has listed its folder again after the retrieval.
    w_.spamNotice_ = spamCount == 1
                         ? u" (%1 Spam message was saved in the Spam folder)"_s.arg(spamCount)
                         : u" (%1 Spam messages were saved in the Spam folder)"_s.arg(spamCount);
    // The notice is appended to the text already in the panel, so that text must be set before
    // this call.
    w_.showStatus(1, w_.statusText(1) + w_.spamNotice_);
}

} // namespace qp::app::ui
