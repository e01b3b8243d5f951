// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/FolderCache.h"

#include "crypto/EncryptedFiles.h"
#include "platform/SecureRemove.h"
#include "store/MessageStore.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"
#include "store/StoreRecovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {
// Keeps one folder's record list in memory as separator-joined text lines, with a hash from
// lower-cased record name to line position, and moves it to and from an encrypted cache file. A
// change is first appended to the folder's journal, then made in memory by update or remove, and
// save writes the whole list and deletes the journal. Loading a cache file replays a leftover
// journal by reading the named records again, while a missing or unreadable cache file leads to a
// rebuild from the record files. The lines and the hash must change together, since lookups trust
// the stored positions.
constexpr QChar kSep = QChar(0x07);

// The key is the first field, which lineOf has already lower-cased; a line without a separator is
// its own key, because left(-1) returns the whole string.
QString keyOf(const QString& line) {
    return line.left(line.indexOf(kSep));
}

QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString journalOf(const QString& folder) {
    return withSlash(folder) + QString::fromUtf16(kFolderJournalFile);
}

// The record names a folder's journal holds, each once. Only plain record names count: the
// list is read back into deletions, so it must not point out of its folder.
QStringList readJournal(const QString& folder) {
    // Names come back in the order first noted. A last line cut short by a crash, such as
    // "abc.in", fails the suffix test and is dropped.
    QFile file(journalOf(folder));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    QSet<QString> seen;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // As written: names differ in case ("...S" of Sent) and the file system minds it.
        const QString name = QString::fromUtf8(line.trimmed());
        if (!name.endsWith(u".inf"_s) || name.size() < 5 || name.contains(u'/') ||
            name.contains(u'\\') || name.startsWith(u'.') || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

} // namespace

QString FolderCache::folder() const {
    return path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath() + u'/';
}

// Both sides are made absolute and cleaned, so "/m/in/" matches a cache file at
// "/m/in/QVKCACHE.DB" despite the trailing slash. With no cache in memory the answer is false for
// every folder.
bool FolderCache::holds(const QString& folderPath) const {
    return !path_.isEmpty() && QDir::cleanPath(QFileInfo(path_).absolutePath()) ==
                                   QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
}

// The order of these twelve fields is the file format: parseLine reads them back by position, so a
// change here needs the same change there.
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

QStringList FolderCache::journalNames(const QString& folder) {
    return readJournal(folder);
}

std::optional<MessageRecord> FolderCache::parseLine(const QString& line) {
    const QStringList f = line.split(kSep);
    // Fewer than twelve fields means a line that cannot be trusted by position; extra fields are
    // ignored.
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
    // An empty field has no first character to read, so it falls back to 'U'.
    i.unseen = f[10].isEmpty() ? u'U' : f[10][0];
    i.encrypted = f[11].compare(u"T"_s, Qt::CaseInsensitive) == 0;
    i.result = true;
    return i;
}

// Replaces the list and builds the index anew, leaving path_ and dirty_ to the caller.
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

void FolderCache::load(store::StoreContext& ctx, const QString& cachePath) {
    const QString dir = QFileInfo(cachePath).absolutePath() + u'/';
    QStringList lines;
    if (QFileInfo::exists(cachePath) && !crypto::loadEncryptedList(ctx, lines, cachePath)) {
        // Removed before the rebuild, so that a folder without readable records does not get a
        // cache file written merely because the old one still exists.
        platform::secureRemoveFile(cachePath);
        rebuild(ctx, dir);
        return;
    }
    setLines(lines);
    // Must be set before the journal is applied: applyJournal finds its folder through path_, and
    // save writes there.
    path_ = cachePath;
    dirty_ = false;
    if (QFileInfo::exists(journalOf(dir)))
        applyJournal(ctx, readJournal(dir));
}

void FolderCache::applyJournal(store::StoreContext& ctx, const QStringList& names) {
    const QString dir = folder();
    for (const QString& name : names) {
        const QString base = QFileInfo(name).completeBaseName();
        // The pair is settled before the record is read, so the line reflects what settling left
        // on disk. A record that then cannot be read loses its line.
        settleMessagePair(ctx, dir, base);
        const MessageRecord info = readInfoFromFile(ctx, dir + name);
        if (info.result)
            update(name, info);
        else
            remove(name);
    }
    // Written even when nothing changed: the write is what ends the journal.
    save(ctx);
}

int FolderCache::rebuild(store::StoreContext& ctx, const QString& folderPath) {
    const QString dir = withSlash(folderPath);
    // The temporary folder gets no cache; whatever is in memory stays as it is.
    if (QDir(dir) == QDir(getTempFolder(ctx)))
        return 0;
    // Pairs first, so that every message file gets a line and no record without one does.
    QSet<QString> messages, records;
    const QStringList files =
        QDir(dir).entryList({u"*.msg"_s, u"*.inf"_s}, QDir::Files, QDir::Unsorted);
    for (const QString& f : files) {
        // The extensions as the store writes them; other spellings are not its files.
        const QFileInfo info(f);
        if (info.suffix() == u"msg"_s)
            messages.insert(info.completeBaseName());
        else if (info.suffix() == u"inf"_s)
            records.insert(info.completeBaseName());
    }
    // Set difference finds the halves: with messages {a, b} and records {b, c}, this loop settles
    // a and the next one c.
    for (const QString& base : messages - records)
        settleMessagePair(ctx, dir, base);
    for (const QString& base : records - messages)
        settleMessagePair(ctx, dir, base);

    // Only the record files themselves, never lines of an older cache file: a line of a record
    // that is gone must go too.
    setLines({});
    path_ = dir + QString::fromUtf16(kFolderCacheFile);
    dirty_ = false;
    int read = 0;
    for (const QString& name : QDir(dir).entryList({u"*.inf"_s}, QDir::Files, QDir::Unsorted)) {
        const MessageRecord info = readInfoFromFile(ctx, dir + name);
        if (!info.result)
            continue;
        update(name, info);
        ++read;
    }
    // A folder with no readable records gets no new cache file, but an existing one is overwritten
    // with the empty list, and a leftover journal is brought to its end.
    if (read > 0 || QFileInfo::exists(path_) || QFileInfo::exists(journalOf(dir)))
        save(ctx);
    return read;
}

void FolderCache::prepareFolder(store::StoreContext& ctx, const QString& folderPath) {
    const QString dir = withSlash(folderPath);
    const QString cachePath = dir + QString::fromUtf16(kFolderCacheFile);
    // Changes of the folder listed before are written before its cache is replaced.
    if (dirty_ && !holds(dir))
        save(ctx);
    if (!QFileInfo::exists(cachePath)) {
        // Needed because rebuild returns early for the temporary folder, which would otherwise
        // leave the previous folder's cache in memory.
        clear();
        rebuild(ctx, dir);
    } else {
        load(ctx, cachePath);
    }
}

void FolderCache::use(store::StoreContext& ctx, const QString& folderPath) {
    if (!holds(folderPath))
        prepareFolder(ctx, folderPath);
}

// Appending creates the journal when it is missing and keeps earlier names; repeated names are
// harmless, as readJournal drops them. False means the change was not fully noted.
bool FolderCache::noteChange(const QString& folderPath, const QString& recordFileName) {
    QFile file(journalOf(folderPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = recordFileName.toUtf8() + '\n';
    return file.write(line) == line.size();
}

void FolderCache::finishInterruptedChanges(store::StoreContext& ctx, const QString& folderPath) {
    const QString dir = withSlash(folderPath);
    if (!QFileInfo::exists(journalOf(dir)))
        return;
    if (QFileInfo::exists(dir + QString::fromUtf16(kFolderCacheFile))) {
        // A cache already in memory is updated in place, which keeps its unsaved changes;
        // otherwise prepareFolder loads the file, and load applies the journal itself.
        if (holds(dir))
            applyJournal(ctx, readJournal(dir));
        else
            prepareFolder(ctx, dir);
        return;
    }
    // Without a cache file only the pairs need settling, since a later rebuild reads every record.
    // The journal goes last, so an interruption here lets the work be repeated.
    for (const QString& name : readJournal(dir))
        settleMessagePair(ctx, dir, QFileInfo(name).completeBaseName());
    QFile::remove(journalOf(dir));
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

// Removing the first of lines a, b, c moves c to position 0, points its index entry there and
// drops the last line, so no other position changes. An unknown name changes nothing and leaves
// dirty_ alone.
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

// Walks the whole index, so the names come in no particular order.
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
    // An empty list with no file on disk counts as saved even if the write reports failure, as
    // there is nothing stale to replace.
    const bool ok = crypto::saveEncryptedList(ctx, lines_, path_) ||
                    (lines_.isEmpty() && !QFileInfo::exists(path_));
    // A failed write keeps dirty_ set, so the changes still count as unsaved.
    dirty_ = dirty_ && !ok;
    ctx.crashPoint("cache.saved");
    // The journal is deleted only after the cache file is written; a crash between the two merely
    // makes the next load read the named records again.
    if (ok)
        QFile::remove(journalOf(folder()));
    return ok;
}

} // namespace qp::store
