#include "store/LocalFolders.h"

#include "store/StorePaths.h"

#include <QDir>

namespace qp::store {

bool EnsureSpecialFolders(const store::StoreContext& ctx) {
    bool ok = true;
    for (const char16_t* name : kSpecialFolders)
        ok = QDir().mkpath(GetLocalSpecialFolder(ctx, QString::fromUtf16(name))) && ok;
    return QDir().mkpath(GetOnlineFoldersRoot(ctx)) && ok;
}

namespace {

std::vector<LocalFolderNode> walk(const QString& path) {
    std::vector<LocalFolderNode> nodes;
    const QDir dir(path);
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted)) {
        if (name.startsWith(u'.') || IsReservedFolderName(name, false))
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

std::vector<LocalFolderNode> DiscoverLocalFolders(const store::StoreContext& ctx) {
    return walk(GetLocalFoldersRoot(ctx));
}

} // namespace qp::store
