// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Session.h"

#include "app/Context.h"
#include "app/FolderTree.h"
#include "app/MainPassword.h"
#include "config/AccountsFile.h"
#include "config/OptionsFile.h"
#include "config/SettingsLists.h"
#include "display/DiskCache.h"
#include "keys/AddressBooks.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"
#include "store/StoreRecovery.h"

#include <QFileInfo>

namespace qp::app {

using namespace Qt::Literals::StringLiterals;

// Runs the start and the end of a session without any window: the start brings the data, the
// folder tree, the shared lists and the spam filter into a usable state, and the end writes back
// what the session changed. Both halves work on one Context and one FolderTree, and a node's
// expansion travels from one run to the next as a flag at its position in nodesInOrder. startUp
// goes strictly in order, since logging on must succeed before the tree is built, and the tree
// must exist before interrupted writes in its folders can be finished. Failed saves in shutDown
// are counted, not thrown.
void expandArchive(FolderTree& tree) {
    FolderNode* root = tree.localRoot();
    if (!root)
        return;
    root->expanded = true;
    for (FolderNode* n : tree.nodesInOrder()) {
        if (n->caption == u"Archive"_s) {
            n->expanded = true;
            break;
        }
    }
}

namespace {

constexpr char16_t kOldMessagesRemoved[] = u"Old messages removed at start: %1.";
constexpr char16_t kRemovedFromSpam[] = u"%1 from Spam";
constexpr char16_t kRemovedFromTrash[] = u"%1 from Trash";

// The local folders of the tree: where a crash may have left half-written messages.
QStringList localFoldersOf(const Context& ctx, const FolderTree& tree) {
    // Only locations below the local root that end in a slash are taken, so nodes that point
    // elsewhere are not handed to the recovery.
    const QString root = store::getLocalFoldersRoot(ctx);
    QStringList folders;
    for (const FolderNode* node : tree.nodesInOrder()) {
        const QString location = tree.folderOfNode(ctx, node).Location;
        if (location.startsWith(root) && location.endsWith(u'/'))
            folders.append(location);
    }
    return folders;
}

} // namespace

bool startUp(Context& ctx, FolderTree& tree, const FolderTree::FolderListFetcher& fetch,
             StartUpNotes* notes) {
    app::FinishPendingPasswordChange(ctx);
    // Plain texts that a run which did not end normally left (a message being imported) go
    // first; they need no password.
    store::purgeTransientFiles(ctx);
    // A false return ends the start here: the tree is not populated, no list is loaded and `notes`
    // keeps what the caller put in it.
    if (!app::logOn(ctx))
        return false;
    // The backup is written only from options that were read properly; otherwise it would be
    // replaced by whatever happens to be in memory.
    if (ctx.optionsReadOk)
        keys::saveOptionsAndBooks(ctx, QString::fromUtf16(config::kOptionsBackupFile));
    tree.populateTreeView(ctx, false, fetch);
    const std::vector<bool> expanded = config::loadTreeViewStatus(ctx);
    const std::vector<FolderNode*> nodes = tree.nodesInOrder();
    // Flags and nodes are paired by position, and the shorter list ends the loop: 5 saved flags
    // for 7 nodes leave the last two as populateTreeView made them. A false flag collapses
    // nothing.
    for (size_t i = 0; i < expanded.size() && i < nodes.size(); ++i) {
        if (expanded[i])
            nodes[i]->expanded = true;
    }
    if (ctx.options.KeepArchiveExpanded)
        expandArchive(tree);
    // Before anything reads a folder: messages, records and caches that a crash left apart.
    store::recoverInterruptedWrites(ctx, localFoldersOf(ctx, tree));
    config::loadSharedLists(ctx);
    ctx.possibleSpam.load(ctx);
    // The result is not needed here: without usable corpora the start goes on with the filter off.
    initSpamFilter(ctx);
    const store::OldMessagesRemoved removed = store::removeOldSpamAndTrash(ctx);
    if (notes)
        notes->oldMessagesRemoved = removed;
    return true;
}

// Zero counts are left out of the line: 0 spam and 3 trash give "Old messages removed at start: 3
// from Trash."
QString oldMessagesRemovedText(const store::OldMessagesRemoved& removed) {
    QStringList parts;
    if (removed.spam > 0)
        parts.append(QString::fromUtf16(kRemovedFromSpam).arg(removed.spam));
    if (removed.trash > 0)
        parts.append(QString::fromUtf16(kRemovedFromTrash).arg(removed.trash));
    if (parts.isEmpty())
        return {};
    return QString::fromUtf16(kOldMessagesRemoved).arg(parts.join(u", "_s));
}

// Also called by markMessages once a corpus has grown, so that the filter works from the current
// files. The import has to precede the load, which would otherwise find no files in a new data
// folder.
bool initSpamFilter(Context& ctx) {
    spam::importDefaultCorpora(ctx, ctx.exeDir());
    const bool loaded =
        ctx.spamFilter.loadFiles(ctx, ctx.configPath() + QString::fromUtf16(spam::kGoodCorpusFile),
                                 ctx.configPath() + QString::fromUtf16(spam::kBadCorpusFile));
    if (ctx.spamFilter.corpusDamaged())
        ctx.prompter().warning(u"A spam dictionary (b8.ini or b9.ini) cannot be read, so the spam "
                               "filter is off. Reset the dictionaries in Preferences > Spam & "
                               "Trash to start again from the default ones."_s);
    return loaded;
}

// A failed write is added to the count and the next one is still tried, so one bad file does not
// cost the others.
int shutDown(Context& ctx, const FolderTree& tree) {
    int failures = 0;
    ctx.cancel.request();
    if (!ctx.dataCleared) {
        failures += keys::saveOptionsAndBooks(ctx) ? 0 : 1;
        // An existing accounts file is left alone, because the account dialog writes it itself
        // when it is confirmed.
        if (!QFileInfo::exists(ctx.configPath() + QString::fromUtf16(config::kAccountsFile)))
            failures += config::saveAccounts(ctx) ? 0 : 1;
        failures += config::saveChangedLists(ctx);
        std::vector<bool> expanded;
        for (const FolderNode* n : tree.nodesInOrder())
            expanded.push_back(n->expanded);
        failures += config::saveTreeViewStatus(ctx, expanded) ? 0 : 1;
        if (ctx.folderCache.dirty())
            ctx.folderCache.save(ctx);
    }
    // After Clear All Data the folder holds only the options: nothing is created again.
    if (ctx.configFolderExists() && !ctx.dataCleared) {
        store::purgeTransientFiles(ctx);
        // The encrypted image cache outlives the run; it keeps the size of one window's.
        display::DiskCache::prune(store::imageCacheFolderPath(ctx));
    }
    // Cleared only after the save above, which still needs the contents.
    ctx.folderCache.clear();
    return failures;
}

} // namespace qp::app
