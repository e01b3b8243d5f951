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

// The records of one folder in one encrypted file, so that a folder lists without opening
// every record. At most one folder's cache is in memory at a time.
class FolderCache {
public:
    // The cache file in memory ("" when none).
    const QString& path() const { return path_; }
    // The folder (with '/') whose cache is in memory.
    QString folder() const;

    // LoadFolderCache: reads the file; an unreadable file is removed and rebuilt.
    void load(const store::StoreContext& ctx, const QString& cachePath);
    // RebuildFolderCache: re-reads every record of the folder; returns how many were read.
    int rebuild(const store::StoreContext& ctx, const QString& folder);
    // Before a folder is listed: rebuild when its cache file is missing, else load it.
    void prepareFolder(const store::StoreContext& ctx, const QString& folder);

    // FindCacheEntry / UpdateCacheEntry / RemoveCacheEntry, by record file name (any case).
    std::optional<MessageRecord> find(const QString& recordFileName) const;
    void update(const QString& recordFileName, const MessageRecord& info);
    void remove(const QString& recordFileName);
    // The record names (lower case) that start with a prefix.
    QStringList namesStartingWith(const QString& prefix) const;
    // SaveFolderCache.
    bool save(const store::StoreContext& ctx);
    // Changes not yet written to the cache file.
    bool dirty() const { return dirty_; }
    void clear();
    qsizetype size() const { return lines_.size(); }

    static QString lineOf(const QString& recordFileName, const MessageRecord& info);
    static std::optional<MessageRecord> parseLine(const QString& line);

private:
    void setLines(const QStringList& lines);
    QString path_;
    bool dirty_ = false;
    QStringList lines_;
    QHash<QString, qsizetype> index_; // lower-cased record name -> line
};

} // namespace qp::store
