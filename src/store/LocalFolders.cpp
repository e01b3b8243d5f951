// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/LocalFolders.h"

#include "store/StorePaths.h"

#include <QDir>

namespace qp::store {

// Creates the special local folders and the online root, trying each one even after a failure, and
// reads the remaining local folders from disk as a tree of nodes.
bool ensureSpecialFolders(const store::StoreContext& ctx) {
    bool ok = true;
    for (const char16_t* name : kSpecialFolders)
        ok = QDir().mkpath(getLocalSpecialFolder(ctx, QString::fromUtf16(name))) && ok;
    return QDir().mkpath(getOnlineFoldersRoot(ctx)) && ok;
}

namespace {

// The path must end with "/", since names are appended to it directly.
std::vector<LocalFolderNode> walk(const QString& path) {
    std::vector<LocalFolderNode> nodes;
    const QDir dir(path);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        // Skipping a folder hides everything below it too, because the walk never enters it.
        if (name.startsWith(u'.') || isReservedFolderName(name, false))
            continue;
        LocalFolderNode node;
        node.name = name;
        node.path = path + name + u'/';
        node.pop3Inbox = name.contains(u'@');
        node.children = walk(node.path);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace

std::vector<LocalFolderNode> discoverLocalFolders(const store::StoreContext& ctx) {
    return walk(getLocalFoldersRoot(ctx));
}

} // namespace qp::store
