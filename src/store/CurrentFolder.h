// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::store {

enum FolderStatusFlag : unsigned {
    ofNoModify = 1u << 0,
    ofNoSubfolders = 1u << 1,
    ofOnline = 1u << 2,
    ofSearch = 1u << 3,
    ofNoRename = 1u << 4,
};

// The folder chosen in the folder tree.
// Record TActualFolder.
struct CurrentFolder {
    bool Active = false;
    QString Location; // local path ending with '/', account + "/" + online path, or empty
    int TreeViewIndex = -1;
    bool HasChildren = false;
    int Kind = 0;
    unsigned Status = 0; // FolderStatusFlag bits
    int ImageIndex = 0;
    QString Caption; // caption of the chosen tree node (POP3 inboxes carry the address)
};

} // namespace qp::store
