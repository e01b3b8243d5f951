// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the offline search: the search window, the saved searches in the
// folder tree and their listing in the message list.
#include "app/Context.h"
#include "app/FolderTree.h"
#include "app/ui/MainWindow.h"
#include "app/ui/SearchWindow.h"
#include "display/ui/MessagePane.h"
#include "platform/SecureRemove.h"
#include "resources/MessageStrings.h"
#include "store/MessageStore.h"
#include "store/SavedSearches.h"
#include "store/StorePaths.h"

#include <QFileInfo>
#include <QTreeWidget>

namespace qp::app::ui {

using namespace Qt::Literals::StringLiterals;
using resources::loadMessage;

// Opens the offline search window, keeps the saved-search branch of the folder tree current, and
// lists or deletes one saved search. A saved search is a file of message paths, not of messages:
// listing one reads each message again, so hits that moved or vanished drop out. The window's
// savedSearchesChanged signal leads to relistSavedSearches(), which deleteSearchResults() also
// calls once the file is gone.
SearchWindow* MainWindow::openSearchWindow(bool modal) {
    auto* window =
        new SearchWindow(ctx_, folderTree_, nodes_.value(treeView_->currentItem()), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &SearchWindow::savedSearchesChanged, this, [this] { relistSavedSearches(); });
    if (modal)
        window->exec();
    else
        window->show();
    // A modal window has already closed by now and WA_DeleteOnClose has disposed of it, so its
    // pointer must not reach the caller.
    return modal ? nullptr : window;
}

void MainWindow::relistSavedSearches() {
    FolderNode* searches = folderTree_.findByImage(imgSearches);
    if (!searches)
        return;
    syncExpansion();
    folderTree_.searchLook(store::getLocalSpecialFolder(ctx_, u"Searches"_s), searches);
    // This only ever turns the flag on: an open branch stays open, and a closed one opens if it
    // holds at least one search.
    searches->expanded = searches->expanded || !searches->children.empty();
    fillTree();
}

void MainWindow::showSearchResults(const QString& file) {
    model_.clear();
    showStatus(0, loadMessage(resources::MsgSearchResult150));
    const auto paths = store::readSavedSearch(ctx_, file);
    std::vector<display::MessageListRow> rows;
    int missing = 0;
    for (const QString& path : paths.value_or(QStringList())) {
        if (!QFileInfo::exists(path)) {
            ++missing;
            continue;
        }
        display::MessageListRow row;
        row.info = store::readInfoFromFile(ctx_, path);
        if (!row.info.result) {
            ++missing;
            continue;
        }
        // Local rows are named by their file path.
        row.address = path;
        rows.push_back(std::move(row));
    }
    // Counted before the move below, which empties the vector. With five paths, one deleted and
    // one unreadable, this is 3 and missing is 2.
    const int count = int(rows.size());
    model_.setRows(std::move(rows));
    pane_->clearMessageView();
    QString status = loadMessage(resources::MsgSearchResult) + QString::number(count) +
                     loadMessage(resources::MsgMessagesSuffix);
    // The saved search holds paths: messages moved or deleted since drop out, and a damaged
    // file lists nothing; both are said.
    if (!paths)
        status += u" (the saved search could not be read)"_s;
    else if (missing > 0)
        status += u" (%1 no longer found)"_s.arg(missing);
    showStatus(1, status);
}

void MainWindow::deleteSearchResults() {
    if (!treeView_->currentItem() || ctx_.currentFolder.Kind != 11)
        return;
    if (!ctx_.prompter().confirmYesNo(loadMessage(resources::MsgSureWantDeleteSearch)))
        return;
    // Only the list of hits is removed; the messages it names stay where they are.
    platform::secureRemoveFile(ctx_.currentFolder.Location);
    pane_->clearMessageView();
    model_.clear();
    lastItem_ = nullptr;
    relistSavedSearches();
    chooseFolder({u"Local Folders"_s, u"Searches"_s});
}

} // namespace qp::app::ui
