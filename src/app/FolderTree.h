// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/CurrentFolder.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qp::app {

class Context;

// Node images: they tell every command what a node is.
enum FolderImage : int {
    imgFolder = 0,
    imgFolderOpen = 1,
    imgInbox = 4,
    imgQueue = 5,
    imgTrash = 6,
    imgAccount = 7,
    imgAccountOpen = 8,
    imgSearches = 9,
    imgSearchesOpen = 10,
    imgSavedSearch = 11,
    imgSpam = 12,
    imgPop3Inbox = 13,
    imgGlobalInbox = 15,
};

// One node of the folder tree. `Folder` holds the plain name while the caption carries an
// unread count ("Inbox (3)").
struct FolderNode {
    QString caption;
    QString Folder;
    int image = imgFolder;
    int selectedImage = imgFolderOpen;
    bool expanded = false;
    FolderNode* parent = nullptr;
    std::vector<std::unique_ptr<FolderNode>> children;

    QString folderName() const { return Folder.isEmpty() ? caption : Folder; }
    int index() const;
    FolderNode* addChild(const QString& text, int img, int selectedImg);
};

// The folder tree as data: built from the store and the IMAP folder lists, turned into the
// current-folder record. The window shows it; every rule lives here.
class FolderTree {
public:
    // Fetches an IMAP account's folder list from its server (which also writes the list file);
    // nullopt when the server cannot be reached.
    using FolderListFetcher = std::function<std::optional<QStringList>(int accountIndex)>;

    // populateTreeView: rebuilds the whole tree. Folder lists come from their files unless
    // downloadIMAPData is set or the file is missing; then `fetch` is asked.
    void populateTreeView(Context& ctx, bool downloadIMAPData, const FolderListFetcher& fetch = {});
    bool fileLook(const QString& directory, FolderNode* node);
    int searchLook(const QString& directory, FolderNode* node);
    void sortLocalFolders();
    FolderNode* addPOP3Dir(const Context& ctx, const QString& directory, const QString& email);
    static void addOnlineSubtree(FolderNode* accountRoot, const QStringList& folderList);

    // The current-folder record of a node, by the node-kind table.
    store::CurrentFolder folderOfNode(const Context& ctx, const FolderNode* node) const;

    const std::vector<std::unique_ptr<FolderNode>>& roots() const { return roots_; }
    FolderNode* localRoot() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    FolderNode* findByImage(int image) const;
    // Every node in display order (root first, depth first), as the tree-expansion file wants.
    std::vector<FolderNode*> nodesInOrder() const;
    void clear() { roots_.clear(); }

private:
    std::vector<std::unique_ptr<FolderNode>> roots_;
};

// Caption decoration: the name plus " (count)" while count > 0; the spam label's own count
// ("Spam (12)") is not taken for the name.
void setUnreadCaption(FolderNode* node, int count);
// The plain folder name of a caption that may carry a count.
QString stripUnreadCount(const QString& caption);

// Which items of the tree's context menu are offered for the current folder.
struct TreeMenuState {
    bool createFolder = false;
    bool deleteFolder = false;
    bool deleteSearchResults = false;
    bool renameFolder = false;
    bool emptyTrash = false;
    bool markAllRead = false;
    bool offlineSearch = false;
    bool compactFolder = false;
    bool rebuildFolderTree = false;
    bool importMessages = false;
    bool sendQueued = false;
    bool downloadMessages = false;
};
TreeMenuState treeMenuState(const store::CurrentFolder& folder, bool listEmpty);

// A node is drawn bold when it received new mail during the last retrieval.
bool hasNewMail(const FolderNode* node, const QStringList& newMailFolders);

} // namespace qp::app
