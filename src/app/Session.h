// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/FolderTree.h"
#include "store/MessageStore.h"

#include <QString>

namespace qp::app {

class Context;

// The order of work from start to end of a run, without windows.
//
// startUp: completes an interrupted password change, removes transient files a crash left,
// reads the options and logs on (false: the user cancelled or the attempts ran out; nothing
// but the options file with the failure count was written), backs the options up, builds the
// folder tree, applies the saved expansion, finishes the store writes a crash interrupted,
// reads the shared lists and removes old spam and trash.
// An IMAP account without a folder-list file gets its list from `fetch` when one is given.
// InitSpamFilter: the default corpora imported where the data folder has none, then both
// corpora loaded into the filter; false (filter off) when either is missing or unreadable.
bool initSpamFilter(Context& ctx);

// What the start did that the user has to be told of; the main window shows it.
struct StartUpNotes {
    store::OldMessagesRemoved oldMessagesRemoved;
};
bool startUp(Context& ctx, FolderTree& tree, const FolderTree::FolderListFetcher& fetch = {},
             StartUpNotes* notes = nullptr);

// The status bar's line on the old spam and trash removed at start ("Old messages removed at
// start: 420 from Spam, 3 from Trash."); empty when nothing was removed.
QString oldMessagesRemovedText(const store::OldMessagesRemoved& removed);

// shutDown: writes the options (and address books), the accounts file when it is missing,
// the changed lists and the tree's expansion, unless the data were cleared; then purges the
// transient files and trims the image cache. Returns how many writes failed.
int shutDown(Context& ctx, const FolderTree& tree);

// Expands the local folders root and the first "Archive" node.
void expandArchive(FolderTree& tree);

} // namespace qp::app
