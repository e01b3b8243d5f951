// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FolderTree.h"

#include "app/Context.h"
#include "crypto/EncryptedFiles.h"
#include "resources/MessageStrings.h"
#include "store/LocalFolders.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;
using store::CurrentFolder;

// Builds the folder tree from the mail directories and the IMAP folder lists, and turns a node
// back into the CurrentFolder record that commands work on. Nodes own their children through
// unique_ptr and point to the parent with a raw pointer, so a node can move among its siblings
// without changing its address. populateTreeView creates the local root first, since localRoot()
// takes the front of roots_, and then adds a root for each IMAP account. A node's image and its
// path of folder names decide what folderOfNode returns, and treeMenuState reads that record to
// enable menu items.
int FolderNode::index() const {
    if (!parent)
        return 0;
    const auto& siblings = parent->children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return int(i);
    }
    return 0;
}

// The returned pointer is owned by this node. It stays valid while further children are added,
// because the vector moves the unique_ptr and not the node.
FolderNode* FolderNode::addChild(const QString& text, int img, int selectedImg) {
    auto node = std::make_unique<FolderNode>();
    node->caption = text;
    node->image = img;
    node->selectedImage = selectedImg;
    node->parent = this;
    children.push_back(std::move(node));
    return children.back().get();
}

namespace {

// This caption does more than label the root: childOfLocalRoot compares against it, and
// folderOfNode puts it into the directory path of ordinary local folders.
const QString kLocalRoot = u"Local Folders"_s;

// The child must really be in the parent's list, since the search result is used without a test.
// Its parent pointer still names the old parent until insertBefore sets it again.
std::unique_ptr<FolderNode> takeChild(FolderNode* parent, FolderNode* child) {
    auto& c = parent->children;
    const auto it =
        std::find_if(c.begin(), c.end(), [child](const auto& p) { return p.get() == child; });
    std::unique_ptr<FolderNode> owned = std::move(*it);
    c.erase(it);
    return owned;
}

// The target needs a parent, so a root cannot be used. The position is looked up after the node
// has been taken out, because an earlier iterator would no longer hold.
void insertBefore(FolderNode* target, std::unique_ptr<FolderNode> node) {
    FolderNode* parent = target->parent;
    node->parent = parent;
    auto& c = parent->children;
    const auto it =
        std::find_if(c.begin(), c.end(), [target](const auto& p) { return p.get() == target; });
    c.insert(it, std::move(node));
}

// The node at a position of the tree in display order.
FolderNode* nodeAt(const FolderTree& tree, size_t position) {
    const auto nodes = tree.nodesInOrder();
    return position < nodes.size() ? nodes[position] : nullptr;
}

const FolderNode* topOf(const FolderNode* node) {
    while (node->parent)
        node = node->parent;
    return node;
}

bool childOfLocalRoot(const FolderNode* node, const QString& name) {
    return node->parent && !node->parent->parent && node->parent->caption == kLocalRoot &&
           node->folderName() == name;
}

} // namespace

// Removes one count of one to five digits at the very end, together with the blanks before it.
// "Inbox (3)" gives "Inbox", while "2024 (old)" and "Plan (123456)" stay as they are.
QString stripUnreadCount(const QString& caption) {
    static const QRegularExpression count(u"\\s*\\(\\d{1,5}\\)$"_s);
    QString name = caption;
    name.remove(count);
    return name;
}

void FolderTree::populateTreeView(Context& ctx, bool downloadIMAPData,
                                  const FolderListFetcher& fetch) {
    // This destroys the nodes, so any FolderNode pointer kept from the earlier tree is invalid
    // from here on.
    roots_.clear();
    store::ensureSpecialFolders(ctx);
    const QString local = store::getLocalFoldersRoot(ctx);

    auto root = std::make_unique<FolderNode>();
    root->caption = kLocalRoot;
    FolderNode* localNode = root.get();
    roots_.push_back(std::move(root));
    // The order of these fixed children counts: with the root at position 0, Global Inbox is 1,
    // Queue is 2 and Sent is 3, the place where sortLocalFolders and addPOP3Dir put the POP3
    // inboxes.
    localNode->addChild(u"Global Inbox"_s, imgGlobalInbox, imgGlobalInbox);
    localNode->addChild(u"Queue"_s, imgQueue, imgQueue);
    localNode->addChild(u"Sent"_s, imgFolder, imgFolderOpen);
    localNode->addChild(u"Drafts"_s, imgFolder, imgFolderOpen);
    localNode->addChild(u"Trash"_s, imgTrash, imgTrash);
    localNode->addChild(u"Spam"_s, imgSpam, imgSpam);
    FolderNode* searches = localNode->addChild(u"Searches"_s, imgSearches, imgSearchesOpen);
    searchLook(local + u"Searches/"_s, searches);
    // The directories are appended after the fixed nodes, in the order the file system gives them,
    // so the sorting has to follow this call.
    fileLook(local, localNode);
    sortLocalFolders();

    int imapAccounts = 0;
    for (const auto& a : ctx.accounts)
        imapAccounts += a.Pop3ServerIMAP ? 1 : 0;
    // Leaving here keeps beginProgress and endProgress paired, as the progress display has not
    // been opened yet.
    if (imapAccounts == 0)
        return;
    platform::Prompter& prompter = ctx.prompter();
    prompter.beginProgress({imapAccounts,
                            resources::loadMessage(resources::MsgUpdatingEmailAccountsInformation),
                            false, false, false});
    // Counts IMAP accounts only, to match the total given to beginProgress. The loop index i
    // counts all accounts, and that is the one the fetcher needs.
    int step = 0;
    for (size_t i = 0; i < ctx.accounts.size(); ++i) {
        const config::Account& account = ctx.accounts[i];
        if (!account.Pop3ServerIMAP)
            continue;
        prompter.stepProgress(step++);
        auto accountRoot = std::make_unique<FolderNode>();
        accountRoot->caption = account.UserEmail;
        accountRoot->image = imgAccount;
        accountRoot->selectedImage = imgAccountOpen;
        FolderNode* accountNode = accountRoot.get();
        roots_.push_back(std::move(accountRoot));

        const QString listFile = store::getOnlineFolderListFile(ctx, account);
        QStringList folders;
        std::optional<QStringList> fetched;
        if (QFileInfo::exists(listFile) && !downloadIMAPData) {
            // The saved list is used only when no download was asked for. Otherwise the fetcher
            // runs; without one, or when it returns nullopt, the user is warned and the account
            // keeps a root with no folders. A fetched but empty list gives the same bare root
            // without a warning.
            crypto::loadEncryptedList(ctx, folders, listFile);
        } else if (fetch && (fetched = fetch(int(i)))) {
            folders = *fetched;
        } else {
            prompter.warning(account.UserEmail +
                             resources::loadMessage(resources::MsgMailboxInaccessible));
        }
        if (!folders.isEmpty())
            addOnlineSubtree(accountNode, folders);
    }
    prompter.endProgress();
}

// Adds the subdirectories of a directory, then calls itself for each of them. The directory must
// end in a slash, because names are joined to it directly. A name containing '@' is taken for a
// POP3 inbox; names with a leading dot and reserved names are skipped along with everything below
// them. False means the directory does not exist.
bool FolderTree::fileLook(const QString& directory, FolderNode* node) {
    const QDir dir(directory);
    if (!dir.exists())
        return false;
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        if (name.startsWith(u'.') || store::isReservedFolderName(name, false))
            continue;
        const bool pop3 = name.contains(u'@');
        FolderNode* child = node->addChild(name, pop3 ? imgPop3Inbox : imgFolder,
                                           pop3 ? imgPop3Inbox : imgFolderOpen);
        fileLook(directory + name + u'/', child);
    }
    return true;
}

int FolderTree::searchLook(const QString& directory, FolderNode* node) {
    // The old results are dropped first, so the method can be called again on the same node to
    // refresh it.
    node->children.clear();
    const QStringList files = QDir(directory).entryList({u"*.search"_s}, QDir::Files, QDir::Name);
    // Seven characters is the length of ".search"; folderOfNode adds the ending again when it
    // builds the Location.
    for (const QString& f : files)
        node->addChild(f.chopped(7), imgSavedSearch, imgSavedSearch);
    return int(files.size());
}

// Moves the POP3 inboxes that stand after Archive up to the node at display position 3. Without an
// Archive node nothing is moved.
void FolderTree::sortLocalFolders() {
    FolderNode* local = localRoot();
    if (!local)
        return;
    auto& c = local->children;
    const auto archive =
        std::find_if(c.begin(), c.end(), [](const auto& n) { return n->caption == u"Archive"_s; });
    if (archive == c.end())
        return;
    // The inboxes are collected before any of them moves, since takeChild erases from the vector
    // being walked and would invalidate the iterator.
    std::vector<FolderNode*> inboxes;
    for (auto it = archive + 1; it != c.end(); ++it) {
        if ((*it)->caption.contains(u'@'))
            inboxes.push_back(it->get());
    }
    FolderNode* target = nodeAt(*this, 3);
    for (FolderNode* inbox : inboxes) {
        if (!target || target == inbox)
            break;
        auto owned = takeChild(local, inbox);
        insertBefore(target, std::move(owned));
        target = inbox;
    }
}

// Creates the directory and adds its node at the end, then carries nodes with '@' from the end up
// to position 3 until the last child is another kind of folder. The returned pointer survives the
// moves because only its ownership changes hands. Without a local root the directory is still
// created, but the result is null.
FolderNode* FolderTree::addPOP3Dir(const Context& ctx, const QString& directory,
                                   const QString& email) {
    Q_UNUSED(ctx);
    QDir().mkpath(directory);
    FolderNode* local = localRoot();
    if (!local)
        return nullptr;
    FolderNode* added = local->addChild(email, imgPop3Inbox, imgPop3Inbox);
    FolderNode* target = nodeAt(*this, 3);
    while (target && !local->children.empty() && local->children.back()->caption.contains(u'@')) {
        FolderNode* last = local->children.back().get();
        // A node cannot be placed in front of itself: once taken out, it would no longer be found
        // as the target.
        if (last == target)
            break;
        insertBefore(target, takeChild(local, last));
        target = last;
    }
    return added;
}

// Makes at most two levels from the flat list. An entry with a slash is hung under the last entry
// without one, whatever its own first part says, so a parent has to come before its children.
// "Work" followed by "Work/2024/May" gives the node "Work" with a single child "2024/May".
void FolderTree::addOnlineSubtree(FolderNode* accountRoot, const QStringList& folderList) {
    const QString email = accountRoot->caption;
    FolderNode* lastTop = nullptr;
    const auto imageOf = [&email](const QString& text) {
        switch (store::classifyOnlineFolder(email, text)) {
        case store::OnlineFolderKind::Trash:
            return std::pair{int(imgTrash), int(imgTrash)};
        case store::OnlineFolderKind::Inbox:
            return std::pair{int(imgInbox), int(imgInbox)};
        case store::OnlineFolderKind::Plain:
            break;
        }
        return std::pair{int(imgFolder), int(imgFolderOpen)};
    };
    for (QString text : folderList) {
        const qsizetype slash = text.indexOf(u'/');
        // Only the text from the first slash on is kept, and that leading slash then marks the
        // entry as a child. Brackets come off as well: "[Gmail]" becomes "Gmail", and
        // "[Gmail]/Drafts" becomes its child "Drafts".
        if (slash >= 0)
            text = text.mid(slash);
        if (text.startsWith(u'['))
            text.remove(0, 1);
        if (text.endsWith(u']'))
            text.chop(1);
        if (text.startsWith(u'/')) {
            text.remove(0, 1);
            const auto [img, sel] = imageOf(text);
            (lastTop ? lastTop : accountRoot)->addChild(text, img, sel);
        } else {
            const auto [img, sel] = imageOf(text);
            lastTop = accountRoot->addChild(text, img, sel);
        }
    }
}

// The order of the tests is part of the rule. Account nodes and everything below them are settled
// before the local images are looked at, because an online trash folder carries imgTrash too and
// would otherwise be given the local Trash directory. A null node returns the record with its
// defaults.
CurrentFolder FolderTree::folderOfNode(const Context& ctx, const FolderNode* node) const {
    CurrentFolder f;
    if (!node)
        return f;
    const QString name = node->folderName();
    const QString local = store::getLocalFoldersRoot(ctx);
    f.Active = true;
    f.TreeViewIndex = node->index();
    f.HasChildren = !node->children.empty();
    f.ImageIndex = node->image;
    f.Caption = node->caption;
    const unsigned nmns = store::ofNoModify | store::ofNoSubfolders;
    const FolderNode* top = topOf(node);
    if (node->image == imgSavedSearch) {
        f.Kind = 11;
        f.Status = store::ofSearch;
        f.Location = local + u"Searches/"_s + name + u".search"_s;
    } else if (node->image == imgAccount || node->image == imgAccountOpen) {
        f.Kind = 105;
        f.Status = store::ofOnline;
        f.Location = name;
    } else if (top->image == imgAccount) {
        f.Kind = 105;
        f.Status = store::ofOnline;
        QStringList path{name};
        for (const FolderNode* p = node->parent; p; p = p->parent)
            path.prepend(p->folderName());
        f.Location = path.join(u'/');
    } else if (node->image == imgQueue) {
        f.Kind = 5, f.Status = nmns, f.Location = local + u"Queue/"_s;
    } else if (node->image == imgTrash) {
        f.Kind = 6, f.Status = nmns, f.Location = local + u"Trash/"_s;
    } else if (node->image == imgSearches) {
        f.Kind = 9, f.Status = nmns, f.Location = local + u"Searches/"_s;
    } else if (node->image == imgSpam) {
        f.Kind = 12, f.Status = nmns, f.Location = local + u"Spam/"_s;
    } else if (node->image == imgGlobalInbox) {
        f.Kind = 15, f.Status = nmns, f.Location.clear();
    } else if (!node->parent && node->caption == kLocalRoot) {
        f.Kind = 100, f.Status = store::ofNoModify, f.Location = local;
    } else if (childOfLocalRoot(node, u"Sent"_s)) {
        f.Kind = 101, f.Status = nmns, f.Location = local + u"Sent/"_s;
    } else if (childOfLocalRoot(node, u"Drafts"_s)) {
        f.Kind = 102, f.Status = nmns, f.Location = local + u"Drafts/"_s;
    } else if (childOfLocalRoot(node, u"Archive"_s)) {
        f.Kind = 103, f.Status = store::ofNoModify, f.Location = local + u"Archive/"_s;
    } else {
        // Ordinary local folders end here. Their path starts with the root's caption, so a folder
        // "Work" lies in "Mail/Local Folders/Work/" under the configuration path. POP3 inboxes get
        // ofNoRename, which switches off the rename item in treeMenuState.
        f.Kind = 104;
        f.Status = node->image == imgPop3Inbox ? store::ofNoRename : 0u;
        QStringList path{name};
        for (const FolderNode* p = node->parent; p; p = p->parent)
            path.prepend(p->folderName());
        QString location = ctx.configPath() + u"Mail/"_s + path.join(u'/') + u'/';
        // A caption that still carries a count names the directory without it.
        if (!QFileInfo(location).isDir()) {
            for (QString& segment : path)
                segment = stripUnreadCount(segment);
            const QString stripped = ctx.configPath() + u"Mail/"_s + path.join(u'/') + u'/';
            // The shortened path is used only if it exists, so a directory whose real name ends in
            // something like "(12)" is still found by the first test.
            if (QFileInfo(stripped).isDir())
                location = stripped;
        }
        f.Location = location;
    }
    return f;
}

// The first match in display order wins. The local root comes before the accounts, so imgTrash
// finds the local Trash and not an online one.
FolderNode* FolderTree::findByImage(int image) const {
    for (FolderNode* n : nodesInOrder()) {
        if (n->image == image)
            return n;
    }
    return nullptr;
}

std::vector<FolderNode*> FolderTree::nodesInOrder() const {
    std::vector<FolderNode*> out;
    std::function<void(FolderNode*)> visit = [&](FolderNode* n) {
        out.push_back(n);
        for (const auto& c : n->children)
            visit(c.get());
    };
    for (const auto& r : roots_)
        visit(r.get());
    return out;
}

void setUnreadCaption(FolderNode* node, int count) {
    if (!node)
        return;
    // A caption that still shows an old count gives the plain name without it.
    const QString name = node->Folder.isEmpty() ? stripUnreadCount(node->caption) : node->Folder;
    if (count > 0) {
        node->Folder = name;
        node->caption = name + u" ("_s + QString::number(count) + u')';
    } else {
        node->caption = name;
    }
}

bool hasNewMail(const FolderNode* node, const QStringList& newMailFolders) {
    // "Inbox (3)" and the spam label "Spam (12)" alike name the folder without the count.
    const QString name = stripUnreadCount(node->folderName());
    const QString withParent =
        node->parent ? stripUnreadCount(node->parent->folderName()) + u'/' + name : QString();
    for (const QString& entry : newMailFolders) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0 ||
            (!withParent.isEmpty() && entry.compare(withParent, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

TreeMenuState treeMenuState(const CurrentFolder& f, bool listEmpty) {
    TreeMenuState m;
    const int image = f.ImageIndex;
    const bool modifiable = !(f.Status & store::ofNoModify) && image != imgAccount;
    const bool online = f.Status & store::ofOnline;
    const QString& loc = f.Location;
    // Archive itself qualifies too, since its Location ends in a slash.
    m.createFolder = loc.contains(u"/Local Folders/Archive/"_s);
    // A server's INBOX is not the user's to delete, and renaming it would move its messages
    // into a new folder and leave it empty (RFC 3501 6.3.5).
    const bool serverInbox = online && image == imgInbox;
    // Local Trash is already ruled out by ofNoModify; the image test is what also keeps an online
    // trash folder from being deleted.
    m.deleteFolder = f.Active && !loc.isEmpty() && modifiable && image != imgTrash &&
                     image != imgSavedSearch && !serverInbox;
    m.deleteSearchResults = image == imgSavedSearch;
    m.renameFolder = f.Active && !loc.isEmpty() && modifiable && image != imgSavedSearch &&
                     !(f.Status & store::ofNoRename) && !serverInbox;
    m.emptyTrash = image == imgTrash;
    m.markAllRead = image != imgQueue && image != imgSearches && image != imgSavedSearch &&
                    !loc.contains(u"Local Folders/Drafts"_s) &&
                    !loc.contains(u"Local Folders/Sent"_s);
    m.offlineSearch = image != imgSearches && image != imgSavedSearch;
    const qsizetype slash = loc.indexOf(u'/');
    m.compactFolder = online && slash >= 0 && loc.contains(u'@') && loc.mid(slash) != u"/Gmail"_s;
    m.rebuildFolderTree = image == imgAccount;
    // Archive has ofNoModify set and would fail the modifiable test, yet it may receive messages,
    // so its Kind 103 is let through by name.
    m.importMessages =
        !online && image != imgTrash && image != imgSavedSearch && (modifiable || f.Kind == 103);
    m.sendQueued = f.Kind == 5 && !listEmpty;
    m.downloadMessages = online && image != imgAccount;
    return m;
}

} // namespace qp::app
