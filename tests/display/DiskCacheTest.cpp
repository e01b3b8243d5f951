// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DiskCache.h"

#include "crypto/Secrets.h"
#include "store/StorePaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qp;
using namespace qp::display;
using namespace Qt::Literals::StringLiterals;

namespace {

// The secrets of a run logged on with the password (none: before log-on).
struct LoggedOn : crypto::Secrets {
    // An empty password goes through the same call, which gives the tests their state before
    // log-on.
    explicit LoggedOn(const QString& password) : Secrets(u"FIXED"_s) { setMainPassword(password); }
};

// A file that cannot be opened reads as empty.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The steps build on one another: the names given first count towards the cap that the loop fills
// later, so a name added in between shifts the point of eviction.
TEST(DiskCache, KeysNamesAndEviction) {
    QTemporaryDir dir;
    const LoggedOn secrets(u"pw"_s);
    DiskCache cache(dir.path() + u"/QMCache"_s, secrets);
    // An address that is not a web address gets no name and takes no place in the cache.
    EXPECT_EQ(cache.addNameToCache(u"file:///x.png"_s, 2), QString());
    const QString first = cache.addNameToCache(u"http://www.Example.org/a.png"_s, 2);
    ASSERT_TRUE(first.startsWith(cache.Directory + u"m"_s));
    EXPECT_TRUE(first.endsWith(u".qmc"_s));
    // The name tells nothing of the address.
    EXPECT_FALSE(first.contains(u"xample"_s, Qt::CaseInsensitive) || first.contains(u".png"_s));
    QString file;
    int type = -1;
    // The same image with or without "www." and over https is one entry.
    EXPECT_TRUE(cache.getCacheFilename(u"https://example.org/a.png"_s, file, type));
    EXPECT_EQ(file, first);
    EXPECT_EQ(type, 2);
    // Adding a known address returns its existing name instead of using up another place.
    EXPECT_EQ(cache.addNameToCache(u"https://example.org/a.png"_s, 2), first);
    const QString php = cache.addNameToCache(u"http://e.org/i.php"_s, 2);
    const QString bare = cache.addNameToCache(u"http://e.org/img"_s, 2);
    // removeDuplicates returns how many strings it removed, so 0 means that the three names
    // differ.
    EXPECT_EQ(QStringList({first, php, bare}).removeDuplicates(), 0);
    EXPECT_FALSE(cache.getCacheFilename(u"http://e.org/none"_s, file, type));
    // A miss also clears the file name, which still held the hit from above.
    EXPECT_TRUE(file.isEmpty());
    // Another address that merely mentions a cached one, or differs from it in the case of its
    // path, is another image.
    for (const QString& other :
         {u"http://evil.example/?u=https://example.org/a.png"_s, u"http://example.org/A.png"_s,
          u"http://example.org:8080/a.png"_s, u"http://user@example.org.evil/a.png"_s})
        EXPECT_FALSE(cache.getCacheFilename(other, file, type)) << other.toStdString();

    // Naming an entry is not the same as storing it; this write makes sure there is a file whose
    // removal can be seen below.
    ASSERT_TRUE(cache.write(u"http://example.org/a.png"_s, 2, "picture"));
    // Three entries exist already, so counting from 3 fills the cache to exactly kMaxEntries, and
    // the first one must still be there.
    for (int i = 3; i < DiskCache::kMaxEntries; ++i)
        cache.addNameToCache(u"http://e.org/%1.gif"_s.arg(i), 2);
    EXPECT_TRUE(QFile::exists(first));
    cache.addNameToCache(u"http://e.org/last.gif"_s, 2); // the 201st entry pushes out the oldest
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(cache.URLList.size(), DiskCache::kMaxEntries);
    EXPECT_FALSE(cache.getCacheFilename(u"http://example.org/a.png"_s, file, type));
}

TEST(DiskCache, EntriesAreEncryptedAndOnlyTheirOwnPasswordFindsThem) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u"/QMCache"_s;
    const QString url = u"http://www.example.org/pictures/cat.png"_s;
    const QByteArray picture = "\x89PNG\r\n\x1a\n and the very recognisable pixels of a cat";
    const LoggedOn pw(u"pw"_s);
    {
        // This cache lives in its own block, so the reads below cannot be answered from its
        // memory.
        DiskCache cache(folder, pw);
        ASSERT_TRUE(cache.write(url, 2, picture));
        ASSERT_TRUE(cache.write(u"http://example.org/second.png"_s, 2, "second"));
    }
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // Two pictures make two files: no index is kept beside them that could list the addresses.
    ASSERT_EQ(files.size(), 2);
    for (const QString& f : files) {
        EXPECT_FALSE(contentOf(folder + u'/' + f).contains("recognisable")) << f.toStdString();
        EXPECT_FALSE(contentOf(folder + u'/' + f).contains("example.org")) << f.toStdString();
    }

    // A new window, or a new run, with the same password: served from the disk.
    DiskCache again(folder, pw);
    int type = 0;
    EXPECT_EQ(again.read(u"https://example.org/pictures/cat.png"_s, type), picture);
    EXPECT_EQ(type, 2);
    // The folder holds two entries, but the list counts just the one read, so opening a cache does
    // not load what is on the disk.
    EXPECT_EQ(again.URLList.size(), 1) << "the entry counts towards this window's cap";

    const struct {
        const char* name;
        QString password;
    } others[] = {{"another password", u"other"_s}, {"before log-on", QString()}};
    for (const auto& o : others) {
        const LoggedOn secrets(o.password);
        DiskCache cache(folder, secrets);
        EXPECT_FALSE(cache.read(url, type)) << o.name;
    }
    const LoggedOn none{QString()};
    // Without a password nothing is stored, as there is no key to encrypt it with.
    EXPECT_FALSE(DiskCache(folder, none).write(u"http://example.org/x.png"_s, 2, "x"));

    // A damaged entry (a crash while writing it) is a miss, not garbage.
    const QString entry = again.Directory + again.entryFileName(DiskCache::cacheKey(url));
    QFile damaged(entry);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.resize(damaged.size() / 2));
    damaged.close();
    // A new cache object has to go to the damaged file, whereas the earlier one has already read
    // this entry.
    DiskCache fresh(folder, pw);
    EXPECT_FALSE(fresh.read(url, type));
}

TEST(DiskCache, PruneKeepsTheNewestEntriesOnly) {
    QTemporaryDir dir;
    const LoggedOn pw(u"pw"_s);
    DiskCache cache(dir.path(), pw);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList byAge; // oldest first
    for (int i = 0; i < 5; ++i) {
        const QString url = u"http://e.org/%1.png"_s.arg(i);
        ASSERT_TRUE(cache.write(url, 2, "bytes"));
        byAge.append(cache.Directory + cache.entryFileName(DiskCache::cacheKey(url)));
        QFile f(byAge.last());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The files are written too quickly to rely on their own times. Setting them from 10
        // seconds ago (i = 0) to 6 seconds ago (i = 4) makes the order certain.
        ASSERT_TRUE(f.setFileTime(now.addSecs(i - 10), QFileDevice::FileModificationTime));
    }
    // This file is newer than the entries. If prune counted it, it would take one of the two
    // places and entry 3 would be lost.
    QFile plain(cache.Directory + u"notes.txt"_s); // not an entry: left to the purge
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Prune works on the folder alone, without a cache object or password. Keeping 2 of 5 leaves
    // entries 3 and 4.
    DiskCache::prune(dir.path(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(QFile::exists(byAge[i]), i >= 3) << i;
    EXPECT_TRUE(QFile::exists(plain.fileName()));
}
