// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace qp::store {
class StoreContext;
}
namespace qp::config {
struct Account;
}

namespace qp::store {

// Every path of the store is built here; folders end with '/'.
QString getConfigPath(const store::StoreContext& ctx);
QString getMailRoot(const store::StoreContext& ctx);
QString getLocalFoldersRoot(const store::StoreContext& ctx);
QString getLocalSpecialFolder(const store::StoreContext& ctx, const QString& name);
QString getOnlineFoldersRoot(const store::StoreContext& ctx);
// Created when missing, at every call.
QString getTempFolder(const store::StoreContext& ctx);
QString getImageCacheFolder(const store::StoreContext& ctx);
QString getOnlineFolderListFile(const store::StoreContext& ctx, const config::Account& account);
QString getOnlineCacheFile(const store::StoreContext& ctx, const QString& uid, const QString& email,
                           const QString& location);
// The leading decimal digits of an existing temporary-folder file's name; empty if missing.
QString getUidOfCacheFile(const QString& path);
// A fresh name in the temporary folder: 12 or more letters A..Y plus the extension.
QString makeTempFileName(const store::StoreContext& ctx, const QString& extension);

// Index of the account whose address is the location's part before its first slash
// (case-sensitive), or -1.
int getAccountOfLocation(const store::StoreContext& ctx, const QString& location);
// The server's name of an online folder location; puts back the brackets of "[Gmail]".
QString getImapFolderName(const QString& location);
QString getOnlineTrashFolder(const store::StoreContext& ctx, const config::Account& account);

bool isReservedFolderName(const QString& name, bool archiveIsReserved);
// True when the name must be refused; tells the user why.
bool validateFolderName(const store::StoreContext& ctx, const QString& name);
bool isUserLocalFolder(const store::StoreContext& ctx, const QString& path);

enum class OnlineFolderKind { Plain, Inbox, Trash };
OnlineFolderKind classifyOnlineFolder(const QString& accountEmail, const QString& folderName);

// Removes, securely, every transient file of the temporary folder (all but the offline
// message copies and their records) and every file of the image cache. At shutdown, and at
// start for what a run that did not end normally left.
void purgeTransientFiles(const store::StoreContext& ctx);

} // namespace qp::store
