// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands where the list holds online messages (online folders, the Global
// Inbox, saved searches) and the online side of the folder tree.
#include "app/ui/MainWindow.h"

#include "app/Context.h"
#include "app/FolderCommands.h"
#include "app/OnlineMessageCommands.h"
#include "display/ui/MessagePane.h"
#include "resources/MessageStrings.h"
#include "retrieval/MailTransport.h"
#include "store/StorePaths.h"

#include <QTableView>
#include <QTreeWidget>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

QList<int> MainWindow::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : listView_->selectionModel()->selectedRows())
        rows.append(i.row());
    return rows;
}

void MainWindow::showMessageLocation() {
    const QList<int> rows = selectedRows();
    if (rows.size() != 1)
        return;
    const QString location = folderCommands_->online().locationOf(rows.first());
    if (!location.isEmpty())
        ctx_.prompter().information(loadMessage(resources::MsgLocation) + location);
}

void MainWindow::rebuildAllFolderTrees() {
    rebuildTreeAt(ctx_.currentFolder.Location, true);
}

void MainWindow::rebuildTreeAt(const QString& location, bool downloadAll) {
    // The nodes are made anew: nothing may point at the old ones meanwhile.
    lastItem_ = nullptr;
    folderTree_.populateTreeView(ctx_, downloadAll,
                                 [this](int i) { return transport_->fetchFolderList(i); });
    fillTree();
    for (auto it = nodes_.cbegin(); it != nodes_.cend(); ++it) {
        if (!location.isEmpty() &&
            folderTree_.folderOfNode(ctx_, it.value()).Location == location) {
            for (QTreeWidgetItem* p = it.key()->parent(); p; p = p->parent())
                p->setExpanded(true);
            treeView_->setCurrentItem(it.key());
            return;
        }
    }
}

bool MainWindow::retrievePop3Inbox(QTreeWidgetItem* item) {
    const FolderNode* node = nodes_.value(item);
    if (!node || node->image != imgPop3Inbox)
        return false;
    for (size_t i = 0; i < ctx_.accounts.size(); ++i) {
        const config::Account& a = ctx_.accounts[i];
        if (!a.Pop3ServerIMAP &&
            a.UserEmail.compare(node->folderName(), Qt::CaseInsensitive) == 0) {
            getMessages(true, int(i));
            return true;
        }
    }
    return false;
}

bool MainWindow::deleteFromMessageWindow(const MessageRef& message) {
    const QStringList gone = folderCommands_->online().deleteMessages({message});
    if (!gone.contains(message.address))
        return false;
    // The row goes when the list still shows the message's folder (an online list names its
    // rows by UIDs, which repeat from folder to folder).
    if (!model_.isOnlineList() || ctx_.currentFolder.Location == message.treePath) {
        if (pane_->messageFile() == message.file)
            pane_->clearMessageView();
        model_.removeAddresses(gone);
        afterListChange();
    }
    return true;
}

} // namespace qp::app::ui
