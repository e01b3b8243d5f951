// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "config/ConfigContext.h"
#include "store/CurrentFolder.h"
#include "store/FolderCache.h"
#include "store/PossibleSpam.h"

#include <QStringList>

namespace qp::store {

// The store's state of a session: the current folder and the records of the folder listed
// last (at most one folder at a time).
class StoreContext : public config::ConfigContext {
public:
    using ConfigContext::ConfigContext;

    CurrentFolder currentFolder;
    FolderCache folderCache;
    // Folders that received new mail in the last retrieval; their tree nodes are drawn bold.
    QStringList newMailFolders;
    // Messages the spam filter was unsure of, marked in the list until the user decides.
    PossibleSpamMarks possibleSpam;
};

} // namespace qp::store
