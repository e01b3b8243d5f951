// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/MessageRecord.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

inline constexpr char16_t kFolderCacheFile[] = u"QVKCACHE.DB";
// Beside the cache file: the names of the records changed since that file was last written,
// one a line. The cache file is written once per batch, so a crash in between leaves it
// behind its records; this list says which lines to read again. It holds file names only.
inline constexpr char16_t kFolderJournalFile[] = u"QVKCACHE.PENDING";

// The records of one folder in one encrypted file, so that a folder lists without opening
// every record. At most one folder's cache is in memory at a time.
//
// Every change to a message or record file of a local folder is first noted in the folder's
// journal (noteChange); writing the cache file from memory ends the journal. Loading a cache
// file reads the noted records again, so after a crash the cache agrees with the records.
class FolderCache {
public:
    // The cache file in memory ("" when none).
    const QString& path() const { return path_; }
    // The folder (with '/') whose cache is in memory.
    QString folder() const;
    // Whether the cache in memory is that folder's.
    bool holds(const QString& folder) const;

    // LoadFolderCache: reads the file (an unreadable file is removed and rebuilt), then the
    // records the folder's journal names.
    void load(store::StoreContext& ctx, const QString& cachePath);
    // RebuildFolderCache: completes half-written message pairs, then reads every record of the
    // folder and writes the cache file; returns how many records were read.
    int rebuild(store::StoreContext& ctx, const QString& folder);
    // Before a folder is listed: rebuild when its cache file is missing, else load it.
    void prepareFolder(store::StoreContext& ctx, const QString& folder);
    // Makes the folder's cache the one in memory unless it is already: the changes of the
    // folder held before are written, then the folder's cache is prepared as for a listing.
    void use(store::StoreContext& ctx, const QString& folder);

    // Before a message or record file of a local folder changes. Whoever changes a folder whose
    // cache is in memory must `use` it before noting and update it after the change, so that
    // the write that ends the journal includes the change.
    static bool noteChange(const QString& folder, const QString& recordFileName);
    // At start: settles the message pairs the folder's journal names and brings the folder's
    // cache file up to date (when it has one; a missing one is rebuilt when next used).
    void finishInterruptedChanges(store::StoreContext& ctx, const QString& folder);

    // FindCacheEntry / UpdateCacheEntry / RemoveCacheEntry, by record file name (any case).
    std::optional<MessageRecord> find(const QString& recordFileName) const;
    void update(const QString& recordFileName, const MessageRecord& info);
    void remove(const QString& recordFileName);
    // The record names (lower case) that start with a prefix.
    QStringList namesStartingWith(const QString& prefix) const;
    // SaveFolderCache; a written file ends the folder's journal.
    bool save(const store::StoreContext& ctx);
    // Changes not yet written to the cache file.
    bool dirty() const { return dirty_; }
    void clear();
    qsizetype size() const { return lines_.size(); }

    static QString lineOf(const QString& recordFileName, const MessageRecord& info);
    // The record names a folder's journal holds (changed since its cache file was written).
    static QStringList journalNames(const QString& folder);
    static std::optional<MessageRecord> parseLine(const QString& line);

private:
    void setLines(const QStringList& lines);
    void applyJournal(store::StoreContext& ctx, const QStringList& names);
    QString path_;
    bool dirty_ = false;
    QStringList lines_;
    QHash<QString, qsizetype> index_; // lower-cased record name -> line
};

} // namespace qp::store
