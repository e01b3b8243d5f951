// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <utility>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

// Turns a file the user imports into a MIME message file: RFC 822 / .eml files are copied, a
// leading mbox "From " line is dropped; LF and CRLF line ends are both kept as they are.
// The target is a new file that only its owner can read. False (with the reason) when the
// file cannot be read or holds nothing, or the target exists.
bool convertToMimeFile(const QString& source, const QString& target, QString* reason = nullptr);

struct ImportReport {
    int imported = 0;
    QList<std::pair<QString, QString>> failed; // file, reason
    QList<std::pair<QString, QString>> stored; // file, message file it became
    bool cancelled = false;
};

// Imports the given files into a local folder as unread messages named after their Date
// header. Each file is converted, loaded and stored whole, or counted as failed.
ImportReport importMessageFiles(store::StoreContext& ctx, const QStringList& files,
                                const QString& folder);

// "Import Messages into current Folder...": asks for the files, imports them with progress and
// cancel, and tells the user the outcome (offering the list of failures).
ImportReport importMessagesCommand(store::StoreContext& ctx, const QString& folder);

struct ExportReport {
    int written = 0;
    int skipped = 0;
    bool cancelled = false;
};

// Writes messages as plain (not store-encrypted) files into a folder, named by their base
// names and the export extension; asks once whether existing files may be overwritten.
ExportReport exportMessages(store::StoreContext& ctx, const QStringList& messagePaths,
                            const QString& targetFolder);
// "Export selected Messages as non encrypted Files...": asks for the folder and reports.
ExportReport exportMessagesCommand(store::StoreContext& ctx, const QStringList& messagePaths);
// One message to a chosen file.
bool exportMessageTo(store::StoreContext& ctx, const QString& messagePath, const QString& target);

} // namespace qp::store
