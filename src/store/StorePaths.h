// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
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
// The same paths, for looking only: nothing is created.
QString tempFolderPath(const store::StoreContext& ctx);
QString imageCacheFolderPath(const store::StoreContext& ctx);
// The ending of the image cache's files, which are encrypted under the main password. A file of
// the cache without it is a plain copy that an older version left.
inline constexpr char16_t kImageCacheSuffix[] = u".qmc";
QString getOnlineFolderListFile(const store::StoreContext& ctx, const config::Account& account);
// Beside it: how far the spam check has looked in each of the account's online folders (the
// highest UID, with the folder's UIDVALIDITY), an encrypted list.
QString getSpamCheckFile(const store::StoreContext& ctx, const config::Account& account);
QString getOnlineCacheFile(const store::StoreContext& ctx, const QString& uid, const QString& email,
                           const QString& location);
// The leading decimal digits of an existing temporary-folder file's name; empty if missing.
QString getUidOfCacheFile(const QString& path);
// A fresh name in the temporary folder: 12 or more letters A..Y plus the extension.
QString makeTempFileName(const store::StoreContext& ctx, const QString& extension);

// Writes a plain text for a program of the desktop to show (a message's text or source, a
// report) under a fresh ".txt" name in the temporary folder, readable by its owner only, and
// returns its path (empty when it could not be written). Such a copy lives until the next one
// is written, the run ends or the next run starts: writing one first removes, securely, those
// written before, so at most one is on the disk.
QString writeShownText(const store::StoreContext& ctx, QByteArrayView text);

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
// message copies and their records) and every plain file of the image cache; its encrypted
// entries stay, like the offline copies. At shutdown, and at start for what a run that did not
// end normally left.
void purgeTransientFiles(const store::StoreContext& ctx);

} // namespace qp::store
