// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Backup and restore of the whole data folder (the folder of the settings files, which holds
// the mail too). A backup is one POSIX tar file holding the data
// folder's files exactly as they are on disk (mail, records and settings stay encrypted under
// the main password, the options file under the fixed key), followed by a manifest of every
// file's size and SHA-256 digest. Nothing is ever decrypted on the way.
namespace qp::store {

// Work done of the total (files for a backup, bytes of the backup file for a restore);
// returning false stops the work (Cancel).
using BackupProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

inline constexpr char16_t kBackupManifestName[] = u"QUILLPOST-MANIFEST";
inline constexpr char16_t kBackupFolderName[] = u"QuillpostData";

struct BackupOutcome {
    bool ok = false;
    bool cancelled = false;
    int files = 0;
    std::int64_t bytes = 0;
    QString error; // for the user, when not ok and not cancelled
};

// Writes the backup of `dataFolder` to `target`, atomically: the file appears only when it is
// complete, and an existing file of that name is replaced only then.
BackupOutcome writeBackup(const QString& dataFolder, const QString& target,
                          const BackupProgress& progress = {});

// Restores `backup` into `dataFolder`. Before the current data is touched, the backup is
// unpacked beside it and checked: every file against the manifest (size and digest, nothing
// missing or extra) and the main password against the backup's own accounts file. Only then
// is the current data folder moved aside (see `previousDataFolder`) and the restored one put in
// its place. Any failure (a truncated or altered backup, a wrong password, a full disk)
// removes what was unpacked and leaves the current data as it was.
BackupOutcome restoreBackup(const QString& backup, const QString& dataFolder,
                            const QString& password, const BackupProgress& progress = {});

// Where the data folder replaced by the last restore waits, so the restore can be undone once.
QString previousDataFolder(const QString& dataFolder);
// Puts the data folder from before the last restore back; the restored one is removed.
bool undoRestore(const QString& dataFolder);
// Forgets the data folder from before the last restore, once the restored one has opened.
bool dropPreviousDataFolder(const QString& dataFolder);
// True once after a restore (the first start with the restored data tells the user where the
// data from before went); an undo clears it.
bool takeRestoreNotice(const QString& dataFolder);

} // namespace qp::store
