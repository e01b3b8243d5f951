// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DiskCache.h"

#include <QUrl>

#include <QDir>
#include <QFile>
#include <atomic>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;

namespace {
std::atomic<int> fileCounter{12345};
}

DiskCache::DiskCache(const QString& directory) : Directory(directory) {
    if (!Directory.endsWith(u'/'))
        Directory += u'/';
    QDir().mkpath(Directory);
}

void DiskCache::resetCounter() {
    fileCounter = 12345;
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

bool DiskCache::getCacheFilename(const QString& url, QString& fileName, int& docType) const {
    docType = 0;
    const qsizetype i = URLList.indexOf(cacheKey(url));
    if (i < 0) {
        fileName.clear();
        return false;
    }
    fileName = Directory + FileList[i];
    bool ok = false;
    docType = TypeList[i].toInt(&ok);
    if (!ok)
        docType = 0;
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
    QString name = u"m"_s + QString::number(fileCounter++);
    const qsizetype dot = key.lastIndexOf(u'.');
    if (dot >= 0 && dot >= key.size() - 6) {
        static const QStringList kept = {u".htm"_s, u".html"_s, u".xhtml"_s, u".xht"_s,
                                         u".gif"_s, u".jpg"_s,  u".png"_s,   u".bmp"_s,
                                         u".txt"_s, u".jpeg"_s, u".css"_s};
        const QString ext = key.mid(dot);
        if (kept.contains(ext))
            name += ext;
    }
    TypeList.append(QString::number(docType));
    URLList.append(key);
    FileList.append(name);
    while (URLList.size() > kMaxEntries) {
        QFile::remove(Directory + FileList.first());
        URLList.removeFirst();
        TypeList.removeFirst();
        FileList.removeFirst();
    }
    return Directory + name;
}

} // namespace qp::display
