// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DiskCache.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/Secrets.h"
#include "crypto/SecureWipe.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;

namespace {

// An entry's plain content: this tag, the cache key, the document type, then the bytes. The
// key inside tells a right password from a wrong one (the codec has no check of its own) and
// an entry from another address that happened to get the same name.
constexpr QByteArrayView kEntryTag = "QMCache 1\n";

QByteArray entryHeader(const QString& key, int docType) {
    return kEntryTag.toByteArray() + key.toUtf8() + '\n' + QByteArray::number(docType) + '\n';
}

} // namespace

DiskCache::DiskCache(const QString& directory, const crypto::Secrets& secrets)
    : Directory(directory), secrets_(secrets) {
    if (!Directory.endsWith(u'/'))
        Directory += u'/';
    QDir().mkpath(Directory);
}

QString DiskCache::cacheKey(const QString& url) {
    // The whole address identifies an image; only what names the same server is made one: the
    // scheme (http or https), the case of the host and a leading "www.". The path and query
    // keep their case, and an address merely mentioned later in the query stays part of it.
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if ((scheme != u"http"_s && scheme != u"https"_s) || parsed.host().isEmpty())
        return url;
    QString host = parsed.host().toLower();
    if (host.startsWith(u"www."_s))
        host = host.mid(4);
    QString key = host;
    if (parsed.port() != -1)
        key += u':' + QString::number(parsed.port());
    key += parsed.path(QUrl::FullyEncoded);
    if (parsed.hasQuery())
        key += u'?' + parsed.query(QUrl::FullyEncoded);
    return key;
}

QString DiskCache::entryFileName(const QString& key) const {
    // Keyed by the password: the names tell nothing of the addresses, not even whether two
    // data folders cached the same picture.
    QByteArray secret = secrets_.mainPassword().toUtf8();
    const QByteArray text = key.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
         reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()), digest,
         &length);
    crypto::wipe(secret);
    const QByteArray hex =
        QByteArray(reinterpret_cast<const char*>(digest), int(std::min(length, 16u))).toHex();
    return u"m"_s + QString::fromLatin1(hex) + QString::fromUtf16(store::kImageCacheSuffix);
}

void DiskCache::remember(const QString& key, int docType, const QString& fileName) {
    TypeList.append(QString::number(docType));
    URLList.append(key);
    FileList.append(fileName);
    while (URLList.size() > kMaxEntries) {
        platform::secureRemoveFile(Directory + FileList.first());
        URLList.removeFirst();
        TypeList.removeFirst();
        FileList.removeFirst();
    }
}

std::optional<std::pair<int, QByteArray>> DiskCache::readEntry(const QString& path,
                                                               const QString& key) const {
    if (secrets_.mainPassword().isEmpty())
        return std::nullopt;
    auto plain = crypto::readEncryptedFile(path, secrets_.mainPassword());
    if (!plain || !plain->startsWith(kEntryTag))
        return std::nullopt;
    const QByteArray expected = kEntryTag.toByteArray() + key.toUtf8() + '\n';
    if (!plain->startsWith(expected))
        return std::nullopt;
    const qsizetype typeEnd = plain->indexOf('\n', expected.size());
    if (typeEnd < 0)
        return std::nullopt;
    bool ok = false;
    const int docType = plain->mid(expected.size(), typeEnd - expected.size()).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return std::pair{docType, plain->mid(typeEnd + 1)};
}

bool DiskCache::getCacheFilename(const QString& url, QString& fileName, int& docType) {
    docType = 0;
    fileName.clear();
    const QString key = cacheKey(url);
    const qsizetype i = URLList.indexOf(key);
    if (i >= 0) {
        fileName = Directory + FileList[i];
        bool ok = false;
        docType = TypeList[i].toInt(&ok);
        if (!ok)
            docType = 0;
        return true;
    }
    // An entry of an earlier run or of another window, made under this password.
    const QString name = entryFileName(key);
    if (!QFileInfo::exists(Directory + name))
        return false;
    const auto entry = readEntry(Directory + name, key);
    if (!entry)
        return false;
    remember(key, entry->first, name);
    fileName = Directory + name;
    docType = entry->first;
    return true;
}

QString DiskCache::addNameToCache(const QString& url, int docType) {
    const qsizetype colon = url.indexOf(u':');
    if (colon < 0 || !url.left(colon).toLower().contains(u"http"_s))
        return {};
    const QString key = cacheKey(url);
    const qsizetype known = URLList.indexOf(key);
    if (known >= 0)
        return Directory + FileList[known];
    const QString name = entryFileName(key);
    remember(key, docType, name);
    return Directory + name;
}

std::optional<QByteArray> DiskCache::read(const QString& url, int& docType) {
    QString path;
    if (!getCacheFilename(url, path, docType))
        return std::nullopt;
    auto entry = readEntry(path, cacheKey(url));
    if (!entry)
        return std::nullopt;
    docType = entry->first;
    return std::move(entry->second);
}

bool DiskCache::write(const QString& url, int docType, QByteArrayView bytes) {
    if (secrets_.mainPassword().isEmpty())
        return false;
    const QString path = addNameToCache(url, docType);
    if (path.isEmpty())
        return false;
    const QByteArray plain = entryHeader(cacheKey(url), docType) + bytes.toByteArray();
    // A cache: a crash may lose the entry, never leave half of one, so no flush is waited for.
    return crypto::writeEncryptedFile(path, plain, secrets_.mainPassword(),
                                      platform::Durability::Deferred);
}

void DiskCache::prune(const QString& directory, int keep) {
    const QDir dir(directory);
    const QFileInfoList entries =
        dir.entryInfoList({u"*"_s + QString::fromUtf16(store::kImageCacheSuffix)},
                          QDir::Files | QDir::Hidden, QDir::Time);
    for (qsizetype i = keep; i < entries.size(); ++i)
        platform::secureRemoveFile(entries[i].absoluteFilePath());
}

} // namespace qp::display
