// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::crypto {
class Secrets;
}

namespace qp::display {

// A message window's cache of downloaded images. Each entry is one file of the cache folder,
// encrypted under the main password, so no picture (and no address: the file name is a keyed
// digest of it) lies on the disk in the clear. Because a name depends only on the address and
// the password, an image cached in an earlier run or by another window is found again by the
// same password; the entry lists record what this window has used, at most 200 entries, the
// oldest leaving first (its file is removed). Class TDiskCache.
class DiskCache {
public:
    DiskCache(const QString& directory, const crypto::Secrets& secrets);

    // The cached picture of an address and its document type (2 = image); nullopt when none is
    // cached under the current main password.
    std::optional<QByteArray> read(const QString& url, int& docType);
    // Caches the content of an http(s) address; false when the address is not one or the file
    // could not be written (the image still shows; it is only not cached).
    bool write(const QString& url, int docType, QByteArrayView bytes);

    // The cached file of an address (true when this window uses it or it is on the disk) and its
    // document type (2 = image).
    bool getCacheFilename(const QString& url, QString& fileName, int& docType);
    // The path to write an address's content to; empty when the address is not http(s).
    QString addNameToCache(const QString& url, int docType);

    // The key of an address: the host in lower case, without the scheme and a leading "www.".
    static QString cacheKey(const QString& url);
    // The file name of a key under the current main password: "m", a digest, ".qmc".
    QString entryFileName(const QString& key) const;

    // Keeps the newest `keep` encrypted entries of a cache folder and removes the others
    // securely: the folder does not grow from run to run.
    static void prune(const QString& directory, int keep = kMaxEntries);

    QString Directory;
    QStringList URLList;
    QStringList TypeList;
    QStringList FileList;

    static constexpr int kMaxEntries = 200;

private:
    // The entry's plain content when the file decrypts to an entry of this key.
    std::optional<std::pair<int, QByteArray>> readEntry(const QString& path,
                                                        const QString& key) const;
    void remember(const QString& key, int docType, const QString& fileName);

    const crypto::Secrets& secrets_;
};

} // namespace qp::display
