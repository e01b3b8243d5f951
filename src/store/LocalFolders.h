// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <vector>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

// The special local folders, in the order the tree shows them.
inline constexpr const char16_t* kSpecialFolders[] = {u"Queue", u"Sent",    u"Drafts",  u"Trash",
                                                      u"Spam",  u"Archive", u"Searches"};

// Creates the special folders (and the online folder-list folder) with all missing parents;
// run whenever the folder tree is built, so a folder deleted by hand comes back.
bool ensureSpecialFolders(const store::StoreContext& ctx);

struct LocalFolderNode {
    QString name;
    QString path;           // ends with '/'
    bool pop3Inbox = false; // the name holds '@'
    std::vector<LocalFolderNode> children;
};

// The folders under "Local Folders" that the tree lists: every subdirectory not starting with
// '.' and not reserved ("Archive" itself is listed), recursively, in the file system's order.
std::vector<LocalFolderNode> discoverLocalFolders(const store::StoreContext& ctx);

} // namespace qp::store
