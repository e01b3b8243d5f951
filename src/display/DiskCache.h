// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::display {

// A message window's cache of downloaded images: entries live while the window does, their
// files until the shutdown purge. At most 200 entries, the oldest leaves first.
// Class TDiskCache.
class DiskCache {
public:
    explicit DiskCache(const QString& directory);

    // The cached file of an address (true when known) and its document type (2 = image).
    bool getCacheFilename(const QString& url, QString& fileName, int& docType) const;
    // The path to write an address's content to; empty when the address is not http(s).
    QString addNameToCache(const QString& url, int docType);

    // The key of an address: lower case, without the scheme and a leading "www.".
    static QString cacheKey(const QString& url);
    // File names count up from 12345 in every run, shared by all caches of the process.
    static void resetCounter();

    QString Directory;
    QStringList URLList;
    QStringList TypeList;
    QStringList FileList;

    static constexpr int kMaxEntries = 200;
};

} // namespace qp::display
