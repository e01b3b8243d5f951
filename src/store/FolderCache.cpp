// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/FolderCache.h"

#include "crypto/EncryptedFiles.h"
#include "platform/SecureRemove.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr QChar kSep = QChar(0x07);

QString keyOf(const QString& line) {
    return line.left(line.indexOf(kSep));
}
} // namespace

QString FolderCache::folder() const {
    return path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath() + u'/';
}

QString FolderCache::lineOf(const QString& recordFileName, const MessageRecord& i) {
    QStringList fields = {recordFileName.toLower(),
                          i.subject,
                          i.from,
                          i.recipient,
                          i.cc,
                          i.uid,
                          QString::number(i.atacount),
                          QString::number(i.size),
                          i.date,
                          i.copyDate,
                          QString(i.unseen),
                          i.encrypted ? u"T"_s : u"F"_s};
    // A field holding the separator or a line break would shift every field after it.
    for (QString& f : fields) {
        for (QChar& c : f) {
            if (c == kSep || c == u'\r' || c == u'\n')
                c = u' ';
        }
    }
    return fields.join(kSep);
}

std::optional<MessageRecord> FolderCache::parseLine(const QString& line) {
    const QStringList f = line.split(kSep);
    if (f.size() < 12)
        return std::nullopt;
    MessageRecord i;
    i.filename = f[0];
    i.subject = f[1];
    i.from = f[2];
    i.recipient = f[3];
    i.cc = f[4];
    i.uid = f[5];
    i.atacount = f[6].toInt();
    i.size = f[7].toLongLong();
    i.date = f[8];
    i.copyDate = f[9];
    i.unseen = f[10].isEmpty() ? u'U' : f[10][0];
    i.encrypted = f[11].compare(u"T"_s, Qt::CaseInsensitive) == 0;
    i.result = true;
    return i;
}

void FolderCache::setLines(const QStringList& lines) {
    lines_ = lines;
    index_.clear();
    index_.reserve(lines_.size());
    for (qsizetype n = 0; n < lines_.size(); ++n)
        index_.insert(keyOf(lines_[n]), n);
}

void FolderCache::clear() {
    path_.clear();
    dirty_ = false;
    lines_.clear();
    index_.clear();
}

void FolderCache::load(const store::StoreContext& ctx, const QString& cachePath) {
    QStringList lines;
    if (QFileInfo::exists(cachePath)) {
        if (!crypto::loadEncryptedList(ctx, lines, cachePath)) {
            platform::secureRemoveFile(cachePath);
            rebuild(ctx, QFileInfo(cachePath).absolutePath() + u'/');
            lines.clear();
            if (!crypto::loadEncryptedList(ctx, lines, cachePath))
                lines.clear();
        }
    }
    setLines(lines);
    path_ = cachePath;
    dirty_ = false;
}

int FolderCache::rebuild(const store::StoreContext& ctx, const QString& folder) {
    if (QDir(folder) == QDir(getTempFolder(ctx)))
        return 0;
    const QStringList records = QDir(folder).entryList({u"*.inf"_s}, QDir::Files, QDir::Unsorted);
    if (records.isEmpty())
        return 0;
    const QString cachePath = folder + QString::fromUtf16(kFolderCacheFile);
    QStringList lines;
    if (QFileInfo::exists(cachePath) && !crypto::loadEncryptedList(ctx, lines, cachePath))
        lines.clear();
    setLines(lines);
    path_ = cachePath;
    // Read the record files themselves, not the lines just loaded.
    int read = 0;
    for (const QString& name : records) {
        const MessageRecord info = readInfoFromFile(ctx, folder + name);
        if (!info.result)
            continue;
        update(name, info);
        ++read;
    }
    if (read > 0)
        save(ctx);
    return read;
}

void FolderCache::prepareFolder(const store::StoreContext& ctx, const QString& folder) {
    const QString cachePath = folder + QString::fromUtf16(kFolderCacheFile);
    // Changes of the folder listed before are written before its cache is replaced.
    if (dirty_ && path_ != cachePath)
        save(ctx);
    if (!QFileInfo::exists(cachePath)) {
        clear();
        if (rebuild(ctx, folder) == 0)
            path_ = cachePath;
    } else {
        load(ctx, cachePath);
    }
}

std::optional<MessageRecord> FolderCache::find(const QString& recordFileName) const {
    const auto it = index_.constFind(recordFileName.toLower());
    if (it == index_.cend())
        return std::nullopt;
    return parseLine(lines_[*it]);
}

void FolderCache::update(const QString& recordFileName, const MessageRecord& info) {
    const QString key = recordFileName.toLower();
    const QString line = lineOf(key, info);
    const auto it = index_.constFind(key);
    if (it != index_.cend()) {
        lines_[*it] = line;
    } else {
        index_.insert(key, lines_.size());
        lines_.append(line);
    }
    dirty_ = true;
}

void FolderCache::remove(const QString& recordFileName) {
    const auto it = index_.find(recordFileName.toLower());
    if (it == index_.end())
        return;
    const qsizetype n = *it;
    index_.erase(it);
    // Order carries no meaning: move the last line into the gap.
    const qsizetype last = lines_.size() - 1;
    if (n != last) {
        lines_[n] = lines_[last];
        index_[keyOf(lines_[n])] = n;
    }
    lines_.removeLast();
    dirty_ = true;
}

QStringList FolderCache::namesStartingWith(const QString& prefix) const {
    const QString p = prefix.toLower();
    QStringList names;
    for (auto it = index_.cbegin(); it != index_.cend(); ++it) {
        if (it.key().startsWith(p))
            names.append(it.key());
    }
    return names;
}

bool FolderCache::save(const store::StoreContext& ctx) {
    if (path_.isEmpty())
        return false;
    const bool ok = crypto::saveEncryptedList(ctx, lines_, path_) ||
                    (lines_.isEmpty() && !QFileInfo::exists(path_));
    dirty_ = dirty_ && !ok;
    return ok;
}

} // namespace qp::store
