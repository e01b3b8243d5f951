// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/MainWindow.h"

#include "app/FolderCommands.h"
#include "app/MessageLoader.h"
#include "app/MessageTransfers.h"
#include "app/OnlineMessageCommands.h"
#include "app/ui/WindowRetrievalView.h"

#include "app/Context.h"
#include "app/GlobalInboxCommands.h"
#include "app/MainPassword.h"
#include "app/Session.h"
#include "app/ui/SuspendWatcher.h"
#include "compose/BulkDecryption.h"
#include "compose/PublicKeyExchange.h"
#include "compose/ReceivedDecryption.h"
#include "crypto/Scrambler.h"
#include "display/GlobalInbox.h"
#include "display/ui/MessageListDelegate.h"
#include "display/ui/MessagePane.h"
#include "display/ui/MessageViewer.h"
#include "display/ui/MessageWindow.h"
#include "display/ui/TipsAndErrorLogDialog.h"
#include "keys/ContactLookups.h"
#include "keys/ui/AddressBookDialog.h"
#include "keys/ui/KeyManagerDialog.h"
#include "keys/ui/KeyPairDialog.h"
#include "keys/ui/KeyWizardPanel.h"
#include "mime/MailMessage.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "retrieval/RetrievalView.h"
#include "retrieval/ui/NewMailNotifier.h"
#include "store/MessageStore.h"
#include "transport/ui/QtCertificateQuestion.h"

#include "app/FolderTree.h"
#include "config/OptionsFile.h"
#include "platform/FileIo.h"
#include "store/FolderOperations.h"
#include "store/ImportExport.h"
#include "store/StorePaths.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The main window's folder tree: filling it from the folder records, choosing a folder,
// drops on it, and the folder commands as the tree shows them.
namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

// Keeps the folder tree widget in step with the folder records and carries out what the user does
// on it. Filling the tree makes one item for each record, and nodes_ leads from an item back to
// its record, which folderTree_ turns into a store::CurrentFolder. Choosing a folder stores that
// in ctx_.currentFolder, which drops and the online commands read afterwards. lastItem_ is the
// item of the folder shown; like the keys of nodes_, it must not outlive its item.
void MainWindow::rebuildTree() {
    fillTree();
}

// The record behind lastItem_ is looked up first, because the old items die in clear(). When no
// new item stands for that record, lastItem_ stays null and no folder is chosen.
void MainWindow::fillTree() {
    // The items are made anew; the folder shown stays chosen through its node.
    const FolderNode* shown = nodes_.value(lastItem_);
    lastItem_ = nullptr;
    // With its signals blocked, the tree reports neither the clearing nor setCurrentItem() below,
    // so a refill is not taken for the user choosing a folder.
    const QSignalBlocker blocker(treeView_);
    treeView_->clear();
    nodes_.clear();
    const std::function<void(QTreeWidgetItem*, FolderNode*)> add = [&](QTreeWidgetItem* item,
                                                                       FolderNode* node) {
        item->setText(0, node->caption);
        nodes_.insert(item, node);
        for (const auto& child : node->children)
            add(new QTreeWidgetItem(item), child.get());
        item->setExpanded(node->expanded);
    };
    for (const auto& root : folderTree_.roots())
        add(new QTreeWidgetItem(treeView_), root.get());
    for (auto it = nodes_.cbegin(); it != nodes_.cend() && shown; ++it) {
        if (it.value() == shown) {
            lastItem_ = it.key();
            treeView_->setCurrentItem(lastItem_);
        }
    }
    refreshTreeDecorations();
}

// The opposite of the expansion in fillTree: what is open on screen goes into the records. A
// refill without this step would bring back the branches as the records last had them.
void MainWindow::syncExpansion() {
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it)
        it.value()->expanded = it.key()->isExpanded();
}

// Goes down one level for each caption: for {"Local Folders", "Archive"} the first round searches
// the top level, the second the children of the item found. The record's folderName() is compared,
// not the item's text, which follows a caption that setUnreadCaption changes. An empty path gives
// null.
QTreeWidgetItem* MainWindow::itemOf(const QStringList& captions) const {
    QTreeWidgetItem* item = nullptr;
    for (const QString& caption : captions) {
        QTreeWidgetItem* found = nullptr;
        const int count = item ? item->childCount() : treeView_->topLevelItemCount();
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem* candidate = item ? item->child(i) : treeView_->topLevelItem(i);
            if (nodes_.value(candidate) && nodes_.value(candidate)->folderName() == caption)
                found = candidate;
        }
        if (!found)
            return nullptr;
        item = found;
    }
    return item;
}

bool MainWindow::chooseFolder(const QStringList& captions) {
    QTreeWidgetItem* item = itemOf(captions);
    if (!item)
        return false;
    treeView_->setCurrentItem(item);
    return true;
}

// Kinds that refuse in every case are tested first, then online account nodes, and last the
// special folders, which holding Shift opens for a drop. dropOn does not repeat these tests, so
// its caller has to ask here.
bool MainWindow::acceptsDrop(QTreeWidgetItem* item, Qt::KeyboardModifiers modifiers) const {
    const FolderNode* node = nodes_.value(item);
    if (!node || item == lastItem_)
        return false;
    const store::CurrentFolder target = folderTree_.folderOfNode(ctx_, node);
    if (target.Kind == 15 || target.Kind == 9 || target.Kind == 11)
        return false;
    const bool online = target.Status & store::ofOnline;
    // An account's node and Gmail's container are no mailbox to put messages in.
    const qsizetype slash = target.Location.indexOf(u'/');
    // What follows from the first slash on decides: "acct" has no slash and is refused,
    // "acct/Gmail" leaves "/gmail" and is refused, while "acct/Gmail/Work" leaves "/gmail/work"
    // and goes on.
    if (online && (slash < 0 || target.Location.mid(slash).toLower() == u"/gmail"_s))
        return false;
    if (modifiers & Qt::ShiftModifier)
        return true;
    if (!online)
        return target.Kind != 100 && target.Kind != 101 && target.Kind != 102;
    const QString lower = target.Location.toLower();
    // A match anywhere in the path counts, so "acct/Trash/2020" is refused like "acct/Trash".
    for (const char16_t* special : {u"/sent", u"/trash", u"/junk", u"/deleted", u"/spam"}) {
        if (lower.contains(QStringView(special)))
            return false;
    }
    return true;
}

// The messages come from ctx_.currentFolder, which stays as it is; the target is worked out from
// the node dropped on. From the Global Inbox the selected rows are taken, and addresses only has
// to be non-empty.
int MainWindow::dropOn(QTreeWidgetItem* item, const QStringList& addresses) {
    const FolderNode* node = nodes_.value(item);
    if (!node || addresses.isEmpty())
        return 0;
    const store::CurrentFolder target = folderTree_.folderOfNode(ctx_, node);
    if (ctx_.currentFolder.Kind == 15) {
        // From the Global Inbox: uploads to an online folder, and moves delete the server copies.
        QList<int> rows;
        for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
            rows.append(i.row());
        showBusy(true);
        const int count =
            app::dragDropFromGInbox(ctx_, *transport_, model_, rows, target, moveMode_);
        showBusy(false);
        listView_->clearSelection();
        pane_->clearMessageView();
        afterListChange();
        return count;
    }
    OnlineMessageCommands& commands = folderCommands_->online();
    QList<int> rows;
    std::vector<MessageRef> messages;
    // An address is looked for in the list first, then on disk; one found in neither place is
    // passed over silently.
    for (const QString& a : addresses) {
        const int row = model_.rowOfAddress(a);
        if (row >= 0)
            rows.append(row);
        else if (QFileInfo::exists(a)) {
            // A message file the list does not show (any more).
            MessageRef file;
            file.address = file.file = a;
            messages.push_back(file);
        }
    }
    for (MessageRef& m : commands.messagesOf(rows))
        messages.push_back(std::move(m));
    // Keeps showChosenMessage from loading a message while the files are being moved. It is
    // released before the warning is shown.
    displayHold = true;
    showBusy(true);
    const TransferResult result =
        transferMessages(ctx_, *transport_, commands, messages, target, moveMode_);
    showBusy(false);
    displayHold = false;
    if (result.failed)
        ctx_.prompter().warning(loadMessage(resources::MsgSomeMailboxesUnreadable));
    // Only addresses reported as moved leave the list, so a message that failed keeps its row. The
    // pane is emptied before the rows go, since the message on display may be one of them.
    if (moveMode_ && !result.moved.isEmpty()) {
        listView_->clearSelection();
        pane_->clearMessageView();
        model_.removeAddresses(result.moved);
        afterListChange();
    }
    return result.arrived;
}

// Makes the item's folder the current one, then lists it by its kind: Global Inbox, online folder,
// saved search, or else a local folder. ctx_.currentFolder has to be set before that, as the
// branches read it.
void MainWindow::showChosenFolder(QTreeWidgetItem* item) {
    FolderNode* node = nodes_.value(item);
    if (!node)
        return;
    // Another folder: the quick filter starts empty. The same folder listed again keeps it.
    if (item != lastItem_ && quickFilter_ && !quickFilter_->text().isEmpty()) {
        // Clearing the field would emit its text signal, so the field is silenced and the model's
        // filter reset by hand.
        const QSignalBlocker quiet(quickFilter_);
        quickFilter_->clear();
        model_.setFilter(QString());
    }
    lastItem_ = item;
    // setChecked() emits toggled but not triggered, so the action's slot does not run here. The
    // contains() test keeps operator[] from entering a null action.
    if (actions_.contains(u"onlyUnread"_s))
        actions_[u"onlyUnread"_s]->setChecked(false);
    ctx_.currentFolder = folderTree_.folderOfNode(ctx_, node);
    // Only the user's own choice of a folder takes its new-mail mark away; a retrieval that
    // shows the inbox it filled, or a folder listed again, keeps it.
    if (!relisting_)
        ctx_.newMailFolders.removeOne(node->folderName());
    refreshTreeDecorations();
    pane_->clearMessageView();
    const store::CurrentFolder& f = ctx_.currentFolder;
    if (f.Kind == 15) {
        ctx_.cancel.reset();
        showStatus(0, u"Global Inbox"_s);
        model_.setRows(display::globalInboxRows(ctx_));
        const auto& o = ctx_.options;
        model_.sortBy(o.SortCol, o.SortOrder);
        const int unread = model_.unreadCount();
        showStatus(1,
                   display::MessageListModel::showMessageCount(model_.rowCount(), unread, false));
        setUnreadCaption(node, unread);
        item->setText(0, node->caption);
        return;
    }
    if (f.Status & store::ofOnline) {
        // A listing is a long operation of its own: an earlier stop does not end it (the
        // header cache's short road never reaches the loop that clears the flag).
        ctx_.cancel.reset();
        // Another account's folder: the connection of the previous one goes first.
        const int account = store::getAccountOfLocation(ctx_, f.Location);
        if (transport_->imapConnected() && account != transport_->imapAccount())
            transport_->closeIMAP();
        transport_->showOnlineMessages(f.Location, false);
        showOnlineRows();
        return;
    }
    if (f.Kind == 11) {
        showSearchResults(f.Location);
        return;
    }
    showStatus(0, loadMessage(resources::MsgLocalFolder));
    showBusy(true);
    const display::FolderListing listing = model_.showOfflineMessages(ctx_, f.Location);
    showBusy(false);
    if (!listing.exists) {
        showStatus(1, loadMessage(resources::MsgFolderDoesnTExist));
        QApplication::beep();
        return;
    }
    const auto& o = ctx_.options;
    // In the sort menus 2 is Date and 1 is Down. For that pair the rows keep the order in which
    // showOfflineMessages delivered them.
    if (!(o.SortCol == 2 && o.SortOrder == 1))
        model_.sortBy(o.SortCol, o.SortOrder);
    showStatus(1, display::MessageListModel::showMessageCount(listing.total, listing.unread,
                                                              ctx_.cancel.isRequested()));
    setUnreadCaption(node, listing.unread);
    item->setText(0, node->caption);
}

// relisting_ keeps the new-mail mark, and the quick filter survives because the item equals
// lastItem_. The flag must be reset afterwards, or the user's next choice of a folder would leave
// its mark standing.
void MainWindow::refreshFolder() {
    if (!lastItem_)
        return;
    relisting_ = true;
    showChosenFolder(lastItem_);
    relisting_ = false;
}

void MainWindow::createFolder() {
    const std::optional<QString> name = folderCommands_->createFolder();
    if (!name)
        return;
    // Record and item are added by hand, without refilling the tree. The pair must go into nodes_,
    // or the other methods would not know the new item.
    if (FolderNode* parent = nodes_.value(lastItem_)) {
        FolderNode* node = parent->addChild(*name, imgFolder, imgFolderOpen);
        auto* item = new QTreeWidgetItem(lastItem_);
        item->setText(0, node->caption);
        nodes_.insert(item, node);
        lastItem_->setExpanded(true);
    }
}

void MainWindow::renameFolder() {
    FolderNode* node = nodes_.value(lastItem_);
    if (!node)
        return;
    QString caption;
    QString shown = pane_->messageFile();
    switch (folderCommands_->renameFolder(node->caption, caption, &shown)) {
    case FolderCommands::Renamed::No:
        return;
    case FolderCommands::Renamed::Online:
        // The message on display moved with its folder's offline copies.
        pane_->followMovedFile(shown);
        // The server's folder list changed: the tree is built again from it, with the folder
        // chosen under its new name.
        rebuildTreeAt(caption, false);
        return;
    case FolderCommands::Renamed::Local:
        node->caption = caption;
        // Emptied before refreshFolder, which asks folderOfNode for the folder again, now with the
        // new caption in the record.
        node->Folder.clear();
        lastItem_->setText(0, node->caption);
        refreshFolder();
        return;
    }
}

void MainWindow::deleteFolder() {
    FolderNode* node = nodes_.value(lastItem_);
    if (!node || !folderCommands_->deleteFolder())
        return;
    QTreeWidgetItem* item = lastItem_;
    QTreeWidgetItem* parentItem = item->parent();
    // Deleting an item deletes its whole branch, so the entries of all descendants have to leave
    // nodes_ while the items still exist.
    const std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* i) {
        nodes_.remove(i);
        for (int c = 0; c < i->childCount(); ++c)
            forget(i->child(c));
    };
    forget(item);
    // Reset before the delete, during which the tree may report another current item; nothing
    // reacting to that must meet a dangling pointer.
    lastItem_ = nullptr;
    delete item;
    if (node->parent) {
        auto& siblings = node->parent->children;
        // Erasing the entry destroys the record, since children owns it; node must not be used
        // after this.
        siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                    [node](const auto& n) { return n.get() == node; }));
    }
    if (parentItem)
        treeView_->setCurrentItem(parentItem);
}

void MainWindow::emptyTrash() {
    if (folderCommands_->emptyTrash()) {
        pane_->clearMessageView();
        refreshFolder();
    }
}

void MainWindow::markAllRead() {
    folderCommands_->markAllRead();
    // An online folder whose server could not be reached keeps its unread messages.
    if (FolderNode* node = nodes_.value(lastItem_)) {
        setUnreadCaption(node, model_.unreadCount());
        lastItem_->setText(0, node->caption);
    }
    showStatus(1, display::MessageListModel::showMessageCount(model_.rowCount(),
                                                              model_.unreadCount(), false));
}

// Goes over all items, because the folder shown before has to lose its mark. Bold items get black
// text with their light grey background, on which the pale text of a dark theme could not be read;
// for the others an empty QVariant removes the stored colour, so the theme's own returns.
void MainWindow::refreshTreeDecorations() {
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it) {
        const bool bold = it.key() == lastItem_ || hasNewMail(it.value(), ctx_.newMailFolders);
        QFont font = treeView_->font();
        font.setBold(bold);
        it.key()->setFont(0, font);
        it.key()->setBackground(0, bold ? QBrush(QColor(242, 242, 242)) : QBrush());
        if (bold)
            it.key()->setForeground(0, QBrush(Qt::black));
        else
            it.key()->setData(0, Qt::ForegroundRole, QVariant());
    }
}

int MainWindow::currentOnlineAccount() const {
    return store::getAccountOfLocation(ctx_, ctx_.currentFolder.Location);
}

// Ends the off-line mode first, as the server is needed. The true passed to showOnlineMessages
// sets this apart from the listing in showChosenFolder.
void MainWindow::downloadMessages() {
    if (currentOnlineAccount() < 0)
        return;
    transport_->setOfflineMode(false);
    transport_->showOnlineMessages(ctx_.currentFolder.Location, true);
    showOnlineRows();
}

void MainWindow::rebuildFolderTree() {
    const int account = currentOnlineAccount();
    if (account < 0)
        return;
    // With false, rebuildTreeAt fetches the list only for accounts without a folder-list file, so
    // removing this file is what makes the account be asked again.
    transport_->removeFolderListFile(account);
    rebuildTreeAt(ctx_.currentFolder.Location, false);
}

void MainWindow::compactOnlineFolder() {
    const store::CurrentFolder& f = ctx_.currentFolder;
    const int account = currentOnlineAccount();
    if (account < 0)
        return;
    showBusy(true, loadMessage(resources::MsgCompactingFolder), 0);
    const retrieval::ImapStatus result =
        transport_->compactFolder({account, store::getImapFolderName(f.Location), f.Location});
    showBusy(false);
    if (result != retrieval::ImapStatus::Done)
        ctx_.prompter().warning(ctx_.accounts[size_t(account)].UserEmail +
                                loadMessage(resources::MsgMailboxInaccessible));
}

} // namespace qp::app::ui
