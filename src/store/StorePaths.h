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
QString GetConfigPath(const store::StoreContext& ctx);
QString GetMailRoot(const store::StoreContext& ctx);
QString GetLocalFoldersRoot(const store::StoreContext& ctx);
QString GetLocalSpecialFolder(const store::StoreContext& ctx, const QString& name);
QString GetOnlineFoldersRoot(const store::StoreContext& ctx);
// Created when missing, at every call.
QString GetTempFolder(const store::StoreContext& ctx);
QString GetImageCacheFolder(const store::StoreContext& ctx);
QString GetOnlineFolderListFile(const store::StoreContext& ctx, const config::Account& account);
QString GetOnlineCacheFile(const store::StoreContext& ctx, const QString& uid, const QString& email,
                           const QString& location);
// The leading decimal digits of an existing temporary-folder file's name; empty if missing.
QString GetUidOfCacheFile(const QString& path);
// A fresh name in the temporary folder: 12 or more letters A..Y plus the extension.
QString MakeTempFileName(const store::StoreContext& ctx, const QString& extension);

// Index of the account whose address is the location's part before its first slash
// (case-sensitive), or -1.
int GetAccountOfLocation(const store::StoreContext& ctx, const QString& location);
// The server's name of an online folder location; puts back the brackets of "[Gmail]".
QString GetImapFolderName(const QString& location);
QString GetOnlineTrashFolder(const store::StoreContext& ctx, const config::Account& account);

bool IsReservedFolderName(const QString& name, bool archiveIsReserved);
// True when the name must be refused; tells the user why.
bool ValidateFolderName(const store::StoreContext& ctx, const QString& name);
bool IsUserLocalFolder(const store::StoreContext& ctx, const QString& path);

enum class OnlineFolderKind { Plain, Inbox, Trash };
OnlineFolderKind ClassifyOnlineFolder(const QString& accountEmail, const QString& folderName);

// Removes, securely, every transient file of the temporary folder (all but the offline
// message copies and their records) and every file of the image cache.
void PurgeTransientFiles(const store::StoreContext& ctx);

} // namespace qp::store
