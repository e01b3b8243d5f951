// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::platform {

// Whole-file read; nullopt when the file is missing or cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path);

// For reading many files of one folder: the folder opened once (-1 when it cannot be), each
// file named within it. appendWholeFileAt adds the file's bytes to the end of `into`; false
// (and `into` unchanged) when it is missing, a link, or cannot be read.
int openFolder(const QString& path);
void closeFolder(int folderFd);
bool appendWholeFileAt(int folderFd, const QByteArray& name, QByteArray& into);

// Every file and folder under root, as paths relative to it, in no particular order; links
// and special files are left out. False when a folder cannot be read.
bool listTree(const QString& root, QStringList& files, QStringList& folders);

// When a written file is on the disk for good. Synced: before the call returns. Deferred:
// when the caller later asks (syncFileSystemOf), so that many files share one flush; until
// then a crash may leave the file empty, never half of another version.
enum class Durability { Synced, Deferred };

// Replaces the file atomically: the new bytes are written to a temporary file in the same
// folder and renamed over the old one, so a crash or a full disk never leaves a half-written
// file. Returns false (and leaves the old file as it was) on any failure.
bool writeFileAtomically(const QString& path, QByteArrayView data,
                         Durability durability = Durability::Synced);

// Creates a new file that only its owner may read or write, with that mode from the start so
// that no other user can open it while it is written: for transient plain texts such as a
// message being imported. Fails when the file exists; a failed write leaves no file behind.
bool writeOwnerOnlyFile(const QString& path, QByteArrayView data);

// Flushes the file system that holds the folder (every deferred write on it).
bool syncFileSystemOf(const QString& folder);

// Starts writing a range of an open file to disk without waiting for it, so that a large file
// written in one go is mostly on disk by the time it is synced. A hint: nothing fails.
void startWriteback(int fd, qint64 offset, qint64 length);

} // namespace qp::platform
