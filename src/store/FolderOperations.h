// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

// Copies (or, with move, moves) message pairs between local folders. A copy keeps a
// date-formed name, else takes one from the message's Date header, with tick digits while
// the name is taken; the copy's record gets the copy date of now. Every copy is complete
// before any source is removed. Returns how many messages arrived.
int copyMessagesToFolder(store::StoreContext& ctx, const QStringList& messagePaths,
                         const QString& targetFolder, bool move);

// The local parts of the folder commands. Each tells the user why it refuses.
bool createLocalFolder(store::StoreContext& ctx, const QString& parentFolder, const QString& name);
// The new location on success, empty otherwise.
QString renameLocalFolder(store::StoreContext& ctx, const QString& folder, const QString& newName);
// Every message of the folder and its subfolders goes to Trash first; then the folder goes.
bool deleteLocalFolder(store::StoreContext& ctx, const QString& folder);
// Asks, then removes every file of the local Trash.
bool emptyLocalTrash(store::StoreContext& ctx);
// Asks (when there are message copies), then removes every file of the temporary folder.
bool purgeOfflineCache(store::StoreContext& ctx);
// Deletes messages of a local folder: permanently in Trash, into Trash elsewhere.
int deleteLocalMessages(store::StoreContext& ctx, const QStringList& messagePaths, bool inTrash);

} // namespace qp::store
