// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MessageStore.h"

#include "crypto/EncryptedFiles.h"
#include "crypto/SecureWipe.h"
#include "mime/EncodedWords.h"
#include "mime/MailMessage.h"
#include "platform/FileIo.h"
#include "platform/SecureRemove.h"
#include "store/MessageNames.h"
#include "store/StoreContext.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

// Stores each mail as an encrypted .msg file with an encrypted .inf record of listing data beside
// it, and reads, marks, lists, moves to Trash and deletes such pairs. Three things have to agree:
// the files, the in-memory folder cache in StoreContext, and the folder's journal of changed
// names. For ordinary folders a change follows one order: load the cache, note the record name in
// the journal, change the files, then update the cache and save it when the batch ends. The
// temporary folder has neither cache nor journal, so its files are written alone. Reads take a
// record from the cache when it is the right folder's, and otherwise decrypt the .inf file.
QString withSlash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath() + u'/';
}

// Turns either file of a pair into the path of the other. Just the last suffix is replaced, so
// "a.b.msg" with ".inf" gives "a.b.inf". The result is absolute even for a relative path.
QString withExtension(const QString& path, const QString& ext) {
    const QFileInfo info(path);
    return info.absolutePath() + u'/' + info.completeBaseName() + ext;
}

// Looks at the folder part alone, so the path may lack an extension or name a file that does not
// exist yet. Comparing as QDir keeps a trailing slash from making two spellings of the folder
// differ.
bool inTempFolder(const store::StoreContext& ctx, const QString& path) {
    return QDir(folderOf(path)) == QDir(getTempFolder(ctx));
}

// A record line must stay one line.
QString oneLine(QString text) {
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return text;
}

// Positions count from 0: in a batch of 3, position 2 is the end. A size of 1 ends at once
// whatever the position, and 0 of 0 does not end, since 0 is not -1.
bool batchEnds(int position, int size) {
    return size == 1 || position == size - 1;
}

// Keeps the text between the first "<" and the next ">", so "Ann <a>, Bob <b>" becomes "a".
// Without a closing ">" the rest of the text is taken; without "<" the text comes back untouched,
// not even trimmed.
QString reduceRecipient(const QString& text) {
    const qsizetype lt = text.indexOf(u'<');
    if (lt < 0)
        return text;
    const qsizetype gt = text.indexOf(u'>', lt + 1);
    return (gt < 0 ? text.mid(lt + 1) : text.mid(lt + 1, gt - lt - 1)).trimmed();
}

// The record of a local folder: noted in the folder's journal (unless the caller did), written,
// then put into the folder's cache; the cache file is written when the batch ends. Positions
// 0 and 0 leave a cache that is not in memory alone.
bool writeLocalRecord(store::StoreContext& ctx, const QString& path, const MessageRecord& info,
                      int batchPosition, int batchSize, bool noted,
                      platform::Durability durability = platform::Durability::Synced) {
    const QString folder = folderOf(path);
    const bool leaveCache = batchPosition == 0 && batchSize == 0;
    // Loading has to come before the write below, so that the cache in memory is this folder's
    // when the new record is put into it.
    if (!leaveCache)
        ctx.folderCache.use(ctx, folder);
    // The journal entry precedes the write. If the program stops before the cache file is saved,
    // the name in the journal tells later readers to take this record from its file and not from
    // the stale cache.
    if (!noted)
        FolderCache::noteChange(folder, QFileInfo(path).fileName());
    if (!writeRecordFile(ctx, path, info, durability))
        return false;
    ctx.crashPoint("store.recordWritten");
    FolderCache& cache = ctx.folderCache;
    // With another folder's cache in memory there is nothing to update; the record file and the
    // journal entry carry the change.
    if (!cache.holds(folder))
        return true;
    MessageRecord cached = info;
    // The record lines hold no size, so the cached copy takes it from the .msg file. That is 0
    // while no such file exists.
    cached.size = QFileInfo(withExtension(path, u".msg"_s)).size();
    cache.update(QFileInfo(path).fileName(), cached);
    if (!leaveCache && batchEnds(batchPosition, batchSize))
        return cache.save(ctx);
    return true;
}

} // namespace

// The position of each line is the file format: recordFromLines, readOfflineInfo and
// arrivalInFolder read by index, with the date at 6, the encryption mark at 7 and the copy date at
// 8. New fields can only go at the end. File name and size are not written; readers work them out
// from the files.
bool writeRecordFile(const store::StoreContext& ctx, const QString& path, const MessageRecord& i,
                     platform::Durability durability) {
    const QStringList lines = {oneLine(i.subject),
                               oneLine(i.from),
                               oneLine(i.recipient),
                               oneLine(i.cc),
                               QString::number(i.atacount),
                               QString(i.unseen),
                               oneLine(i.date),
                               i.encrypted ? u"e"_s : u"u"_s,
                               oneLine(i.copyDate)};
    return crypto::saveEncryptedList(ctx, lines, path, durability);
}

bool streamsEqual(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && a == b;
}

// Fills in what the message itself tells. The seen mark, copy date, file name and size are left
// for the caller to set.
MessageRecord buildInfo(const MailMessage& message, const QString& recipients) {
    MessageRecord i;
    i.subject = message.subject();
    i.from = message.from();
    // A sender still holding an undecoded encoded word is replaced by the bare address, which
    // stays readable in a list.
    if (i.from.contains(u"=?UTF"_s))
        i.from = message.fromAddress();
    // The recipient shown comes from the first of these that is not empty: the caller's list, the
    // To field, the Cc field. A caller's list therefore wins over the message's own To.
    QString to = recipients;
    if (to.isEmpty())
        to = MailMessage::joinRecipients(message.to());
    if (to.isEmpty())
        to = MailMessage::joinRecipients(message.cc());
    i.recipient = reduceRecipient(to);
    i.cc = MailMessage::joinRecipients(message.cc());
    const QString encryptedBody = QString::fromUtf16(kEncryptedBodyName);
    // Names only: decoding every attachment to count them costs more than the whole store.
    for (const QString& name : message.attachmentNames()) {
        // The attachment carrying an encrypted body marks the message as encrypted and is not
        // counted. Three attachments, one of them with this name, add 2 to the count.
        if (name == encryptedBody)
            i.encrypted = true;
        else
            ++i.atacount;
    }
    const QDateTime date = message.date();
    // An invalid date is stored as an empty line; recordFromLines can then still recover one from
    // a date-formed file name.
    i.date = date.isValid() ? recordDate(date) : QString();
    i.result = true;
    return i;
}

bool loadMessageFile(const store::StoreContext& ctx, const QString& path, MailMessage& message) {
    return loadMessageFile(path, ctx.mainPassword(), message);
}

// Takes the password directly, so it can be used without a StoreContext. The decrypted bytes are
// wiped whether or not parsing succeeded.
bool loadMessageFile(const QString& path, const QString& mainPassword, MailMessage& message) {
    auto plain = crypto::readEncryptedFile(path, mainPassword);
    if (!plain)
        return false;
    const bool ok = message.loadFromBytes(*plain);
    crypto::wipe(*plain);
    return ok;
}

StoreResult storeMessage(store::StoreContext& ctx, const QString& folderIn, MailMessage& message,
                         const StoreOptions& options) {
    const QString folder = withSlash(folderIn);
    // A given base name is cut down to its file name without the last suffix, so a whole path may
    // be passed. With the duplicate check skipped, this name is used as it stands.
    QString name = options.baseName.isEmpty() ? QFileInfo(newMessageBaseName(folder)).fileName()
                                              : QFileInfo(options.baseName).completeBaseName();
    const bool local = !inTempFolder(ctx, folder + name);
    // The folder's cache knows every message of the folder (no directory scan per stored
    // message), and it has to be in memory before the first file changes.
    if (local)
        ctx.folderCache.use(ctx, folder);

    // This has to happen before the message is turned into bytes, because those bytes are both
    // what is stored and what the duplicate check compares.
    if (message.to().isEmpty() && !options.defaultRecipients.isEmpty())
        message.setTo(MailMessage::splitRecipients(options.defaultRecipients));
    QByteArray plain = message.saveToBytes();
    // Encryption works in place on the copy; the plain bytes are still needed for comparing with
    // stored messages.
    QByteArray cipher = plain;
    if (!crypto::encryptWithMainPassword(ctx.secrets(), cipher)) {
        crypto::wipe(plain);
        return StoreResult::Failed;
    }

    if (!options.skipDuplicateCheck) {
        // Every message of the same second: real mail often shares its Date second.
        const QString stamp = name.left(14);
        QStringList candidates;
        if (local) {
            // The cache lists record names, so each is turned into its message path. A record may
            // have no message file, which is why existence is tested below.
            for (const QString& record : ctx.folderCache.namesStartingWith(stamp))
                candidates.append(folder + QFileInfo(record).completeBaseName() + u".msg"_s);
        } else {
            QDirIterator it(folder, {stamp + u"*.msg"_s}, QDir::Files);
            while (it.hasNext())
                candidates.append(it.next());
        }
        bool taken = false;
        for (const QString& candidate : candidates) {
            const QFileInfo file(candidate);
            if (!file.exists())
                continue;
            // Set for any existing message with this stamp, even one with other contents. If no
            // duplicate turns up, it makes the new message take a fresh name.
            taken = true;
            // Contents, not ciphertexts (every encryption draws a fresh nonce); the sizes of
            // the ciphertexts already tell most of them apart without decrypting.
            if (file.size() != cipher.size())
                continue;
            auto stored = crypto::readEncryptedFile(candidate, ctx.mainPassword());
            // A stored message that cannot be decrypted counts as different, so the new one is
            // still kept.
            const bool same = stored && streamsEqual(*stored, plain);
            if (stored)
                crypto::wipe(*stored);
            if (same) {
                crypto::wipe(plain);
                return StoreResult::Duplicate;
            }
        }
        if (taken)
            name = uniqueBaseName(folder, name);
    }
    // The two early returns above wipe the plain bytes themselves; a new return placed before this
    // point has to do the same.
    crypto::wipe(plain);

    const QString messagePath = folder + name + u".msg"_s;
    // Noted before the message file appears, and under the record's name. The later call to
    // writeLocalRecord passes true for `noted` so the entry is not made twice.
    if (local)
        FolderCache::noteChange(folder, name + u".inf"_s);
    if (!platform::writeFileAtomically(messagePath, cipher, options.durability))
        return StoreResult::Failed;
    ctx.crashPoint("store.messageWritten");
    // The path is reported before the record is written. If the record then fails, the result is
    // Failed, but the caller still learns which message file exists.
    if (options.written)
        options.written->append(messagePath);
    if (options.storedPath)
        *options.storedPath = messagePath;

    if (options.writeRecord) {
        MessageRecord info = buildInfo(message, options.defaultRecipients);
        info.unseen = options.read ? u'S' : u'U';
        info.copyDate = recordDate(QDateTime::currentDateTime());
        // The encrypted length is what the .msg file holds, so this agrees with the size
        // readInfoFromFile takes from disk.
        info.size = cipher.size();
        // The temporary folder has no folder cache: its records are written alone.
        const bool written =
            local ? writeLocalRecord(ctx, folder + name + u".inf"_s, info, 0, options.batch ? 1 : 2,
                                     true, options.durability)
                  : writeRecordFile(ctx, folder + name + u".inf"_s, info, options.durability);
        if (!written)
            return StoreResult::Failed;
    }
    return StoreResult::Stored;
}

// Accepts the path of either file of the pair. In the temporary folder the batch arguments have no
// effect.
bool writeInfo(store::StoreContext& ctx, const QString& pathIn, const MessageRecord& info,
               int batchPosition, int batchSize) {
    const QString path = withExtension(pathIn, u".inf"_s);
    if (inTempFolder(ctx, path))
        return writeRecordFile(ctx, path, info);
    return writeLocalRecord(ctx, path, info, batchPosition, batchSize, false);
}

// Accepts short lists: a missing text line reads as empty, a missing count as 0 and a missing mark
// as seen.
MessageRecord recordFromLines(const QStringList& lines, const QString& baseName) {
    MessageRecord i;
    i.subject = lines.value(0);
    i.from = lines.value(1);
    i.recipient = lines.value(2);
    i.cc = lines.value(3);
    i.atacount = lines.value(4).toInt();
    i.unseen = lines.size() > 5 && !lines[5].isEmpty() ? lines[5][0] : u'S';
    if (lines.size() > 6)
        i.date = i.copyDate = lines[6];
    if (lines.size() > 7)
        i.encrypted = lines[7].toLower() == u"e"_s;
    if (lines.size() > 8)
        i.copyDate = lines[8];
    if (i.date.isEmpty() && isDateFormedName(baseName))
        i.date = i.copyDate = recordDate(dateOfDateFormedName(baseName));
    i.result = true;
    return i;
}

MessageRecord readInfoFromFile(const store::StoreContext& ctx, const QString& pathIn) {
    const QString path = withExtension(pathIn, u".inf"_s);
    // Without a record file, just the file name is filled in and `result` keeps its default, which
    // setSeenMark checks before it writes.
    if (!QFileInfo::exists(path)) {
        MessageRecord missing;
        missing.filename = QFileInfo(path).fileName();
        return missing;
    }
    QStringList lines;
    crypto::loadEncryptedList(ctx, lines, path);
    MessageRecord i = recordFromLines(lines, QFileInfo(path).completeBaseName());
    i.filename = QFileInfo(path).fileName();
    i.size = QFileInfo(withExtension(path, u".msg"_s)).size();
    return i;
}

// Does not load a cache: if the one in memory is another folder's or lacks the name, the record is
// decrypted from its file.
MessageRecord readInfo(store::StoreContext& ctx, const QString& pathIn) {
    const QString path = withExtension(pathIn, u".inf"_s);
    const FolderCache& cache = ctx.folderCache;
    // Only the cache of the record's own folder: copies in other folders share names.
    if (!cache.path().isEmpty() && !inTempFolder(ctx, path) &&
        QDir(cache.folder()) == QDir(folderOf(path))) {
        if (auto hit = cache.find(QFileInfo(path).fileName())) {
            hit->filename = QFileInfo(path).fileName();
            return *hit;
        }
    }
    return readInfoFromFile(ctx, path);
}

// Needs both files; otherwise just the file name is set. Unlike readInfoFromFile, it returns the
// message's file name rather than the record's, decodes the header texts, adds the uid and does
// not derive a date from the name. Attachment count and copy date are not filled in.
MessageRecord readOfflineInfo(const store::StoreContext& ctx, const QString& messagePath) {
    MessageRecord i;
    const QString record = withExtension(messagePath, u".inf"_s);
    i.filename = QFileInfo(messagePath).fileName();
    if (!QFileInfo::exists(messagePath) || !QFileInfo::exists(record))
        return i;
    i.size = QFileInfo(messagePath).size();
    i.uid = getUidOfCacheFile(messagePath);
    QStringList lines;
    crypto::loadEncryptedList(ctx, lines, record);
    using mime::decodeEncodedWords;
    i.subject = decodeEncodedWords(lines.value(0));
    i.from = decodeEncodedWords(lines.value(1));
    i.recipient = decodeEncodedWords(lines.value(2));
    i.cc = decodeEncodedWords(lines.value(3));
    i.unseen = lines.size() > 5 && !lines[5].isEmpty() ? lines[5][0] : u'S';
    i.date = lines.size() > 6 ? lines[6] : u"NO DATE"_s;
    i.encrypted = lines.size() > 7 && lines[7] == u"e"_s;
    i.result = true;
    return i;
}

bool markSeen(store::StoreContext& ctx, const QString& messagePath, int batchPosition,
              int batchSize) {
    return setSeenMark(ctx, messagePath, true, batchPosition, batchSize);
}

// False does not have to mean an error: it is also the answer when the mark already stands as
// wanted, and then nothing is written. The record is read from its file, not from the cache.
bool setSeenMark(store::StoreContext& ctx, const QString& messagePath, bool seen, int batchPosition,
                 int batchSize) {
    const QString record = withExtension(messagePath, u".inf"_s);
    if (!QFileInfo::exists(record))
        return false;
    MessageRecord i = readInfoFromFile(ctx, record);
    const QChar wanted = seen ? u'S' : u'U';
    if (!i.result || i.unseen == wanted)
        return false;
    i.unseen = wanted;
    return writeInfo(ctx, record, i, batchPosition, batchSize);
}

// Restarts the record's time in its folder at the present moment; arrivalInFolder later reads this
// date to judge age.
bool setCopyDate(store::StoreContext& ctx, const QString& path, int batchPosition, int batchSize) {
    const QString record = withExtension(path, u".inf"_s);
    if (!QFileInfo::exists(record))
        return false;
    MessageRecord i = readInfoFromFile(ctx, record);
    i.copyDate = recordDate(QDateTime::currentDateTime());
    return writeInfo(ctx, record, i, batchPosition, batchSize);
}

QDateTime messageDateOf(store::StoreContext& ctx, const QString& messagePath) {
    const QString base = QFileInfo(messagePath).completeBaseName();
    // When the name starts with 18 digits, the date comes from the name and no record has to be
    // decrypted. Anything after those digits is ignored by this test. If they form no valid date,
    // today at midnight is used.
    if (base.size() >= 18 && std::all_of(base.cbegin(), base.cbegin() + 18,
                                         [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        const QDateTime d = dateOfDateFormedName(base);
        return d.isValid() ? d : QDateTime(QDate::currentDate(), QTime(0, 0));
    }
    const MessageRecord i = readInfo(ctx, messagePath);
    const QDateTime d = parseRecordDate(i.date);
    // A missing or unreadable record date becomes the present moment, not midnight as above.
    return d.isValid() ? d : QDateTime::currentDateTime();
}

// Returns how many of the two files were there: 2 for a complete pair, 1 for a lone file, 0 for
// none. It also returns 0 when the copy to Trash fails, in which case the originals have not been
// touched.
int deleteMessage(store::StoreContext& ctx, const QString& path, bool permanent, int batchPosition,
                  bool updateCache, int batchSize) {
    const QString messagePath = withExtension(path, u".msg"_s);
    const QString recordPath = withExtension(path, u".inf"_s);
    const QString folder = folderOf(recordPath);
    const QString recordName = QFileInfo(recordPath).fileName();
    const bool hasMessage = QFileInfo::exists(messagePath);
    const bool hasRecord = QFileInfo::exists(recordPath);
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool local = !inTempFolder(ctx, recordPath);
    // The batch handling of the cache needs a path ending in .msg or .inf; a path with another
    // ending still deletes the pair but does not load or save the cache.
    const bool cacheToo = (suffix == u"msg"_s || suffix == u"inf"_s) && updateCache && local;
    if (cacheToo)
        ctx.folderCache.use(ctx, folder);

    // Both copies have to be complete in Trash before anything is removed from the source folder,
    // so a failed write costs no message.
    if (!permanent && (hasMessage || hasRecord)) {
        const QString trash = getLocalSpecialFolder(ctx, u"Trash"_s);
        QDir().mkpath(trash);
        // A name already in Trash keeps its file; this message goes in beside it.
        const QString name = uniqueBaseName(trash, QFileInfo(path).completeBaseName());
        FolderCache::noteChange(trash, name + u".inf"_s);
        if (hasMessage) {
            // The bytes are copied as they lie on disk, still encrypted, so no plain text is
            // produced here.
            const auto bytes = platform::readWholeFile(messagePath);
            if (!bytes || !platform::writeFileAtomically(trash + name + u".msg"_s, *bytes))
                return 0;
        }
        if (hasRecord) {
            MessageRecord i = readInfoFromFile(ctx, recordPath);
            // The copy date becomes the moment of deletion, so that removeOldSpamAndTrash counts
            // the days in Trash from now and not from the message's arrival in its former folder.
            i.copyDate = recordDate(QDateTime::currentDateTime());
            if (!writeRecordFile(ctx, trash + name + u".inf"_s, i))
                return 0;
            // The cache in memory is usually the source folder's. Trash's is updated just when it
            // happens to be the one held; otherwise the journal entry above marks the new record.
            if (ctx.folderCache.holds(trash)) {
                i.size = QFileInfo(trash + name + u".msg"_s).size();
                ctx.folderCache.update(name + u".inf"_s, i);
            }
        }
    }
    if (local && (hasMessage || hasRecord))
        FolderCache::noteChange(folder, recordName);
    // The message file goes first: a record left alone by a crash is known to be a deletion
    // cut short and is finished at the next start, while a lone message file is completed.
    // It leaves the folder at once, by a rename into the temporary folder, so that a crash
    // during the overwrite passes cannot leave half-overwritten bytes listed as a message;
    // the start removes such a transient file.
    if (hasMessage) {
        const QString transient = makeTempFileName(ctx, u".del"_s);
        // If the rename fails, the file is overwritten and removed where it lies.
        const bool moved = QFile::rename(messagePath, transient);
        ctx.crashPoint("delete.messageMoved");
        platform::secureRemoveFile(moved ? transient : messagePath);
    }
    if (hasRecord)
        platform::secureRemoveFile(recordPath);
    // A cache that holds this folder loses the entry even when the caller asked for no cache
    // update, so later lookups do not find a deleted message. Saving to disk is left to the batch
    // case.
    if (cacheToo || (local && ctx.folderCache.holds(folder))) {
        FolderCache& cache = ctx.folderCache;
        cache.remove(recordName);
        if (cacheToo && batchEnds(batchPosition, batchSize))
            cache.save(ctx);
    }
    return int(hasMessage) + int(hasRecord);
}

namespace {

// When a message entered its folder: the copy date of its record. A record from before copy
// dates were kept (eight lines or fewer), or one whose copy date merely repeats the message's
// own date (what such a record gets when it is rewritten), does not say; its files' time does,
// and is never earlier, because a message entering a folder is written there anew. The date a
// message carries says nothing about its arrival: spam often comes with an old one.
QDateTime arrivalInFolder(const store::StoreContext& ctx, const QString& messagePath) {
    const QString record = withExtension(messagePath, u".inf"_s);
    QStringList lines;
    // The raw lines are read instead of using recordFromLines, which fills a missing copy date
    // from the message date and would hide the difference. More than eight lines means that a copy
    // date was stored.
    if (QFileInfo::exists(record) && crypto::loadEncryptedList(ctx, lines, record) &&
        lines.size() > 8) {
        const QString base = QFileInfo(record).completeBaseName();
        const QString ownDate = !lines[6].isEmpty()      ? lines[6]
                                : isDateFormedName(base) ? recordDate(dateOfDateFormedName(base))
                                                         : QString();
        const QDateTime copied = parseRecordDate(lines[8]);
        if (copied.isValid() && lines[8].trimmed() != ownDate.trimmed())
            return copied;
    }
    QDateTime written;
    // The later of the two files' modification times counts. If neither file exists the result
    // stays invalid, and olderThan then keeps the message.
    for (const QString& path : {record, withExtension(messagePath, u".msg"_s)}) {
        const QFileInfo file(path);
        if (file.exists() && (!written.isValid() || file.lastModified() > written))
            written = file.lastModified();
    }
    return written;
}

} // namespace

OldMessagesRemoved removeOldSpamAndTrash(store::StoreContext& ctx, const QDateTime& now) {
    // The options dialog offers 1 to 365 days; a damaged options file must not empty the
    // folders of today's messages.
    const auto olderThan = [&](const QDateTime& when, int days) {
        // Whole days are compared, the rest being cut off: 3 days and 23 hours are 342000 seconds,
        // which gives 3 and stays under a limit of 4. A limit of 0 or less is treated as 1, and a
        // time in the future gives no positive age, so it is kept.
        return when.isValid() && when.secsTo(now) / 86400 >= std::max(days, 1);
    };
    const auto removeOld = [&](const QString& folder, const QString& pattern, int days) {
        // The victims are collected first because deleteMessage needs the size of the batch; the
        // cache is then saved once, with the last of them, and not after each.
        QStringList victims;
        for (const QString& f : QDir(folder).entryList({pattern}, QDir::Files, QDir::Unsorted)) {
            if (olderThan(arrivalInFolder(ctx, folder + f), days))
                victims.append(folder + f);
        }
        int removed = 0;
        for (int n = 0; n < victims.size(); ++n)
            removed += deleteMessage(ctx, victims[n], true, n, true, int(victims.size())) > 0;
        return removed;
    };
    OldMessagesRemoved removed;
    // Spam is found by its message files, Trash by its records, so a message file without a record
    // in Trash is not picked up by this pass.
    removed.spam =
        removeOld(getLocalSpecialFolder(ctx, u"Spam"_s), u"*.msg"_s, ctx.options.DelSpamAfter);
    removed.trash =
        removeOld(getLocalSpecialFolder(ctx, u"Trash"_s), u"*.inf"_s, ctx.options.deleteTrashAfter);
    return removed;
}

// The .inf files on disk decide which rows exist: a cache entry whose file is gone yields none,
// and a record the cache lacks is read from its file. Rows come in the directory's order,
// unsorted.
std::vector<MessageRecord> listFolder(store::StoreContext& ctx, const QString& folderIn) {
    const QString folder = withSlash(folderIn);
    ctx.folderCache.prepareFolder(ctx, folder);
    std::vector<MessageRecord> rows;
    QDirIterator it(folder, {u"*.inf"_s}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (auto hit = ctx.folderCache.find(name)) {
            hit->filename = name;
            rows.push_back(std::move(*hit));
        } else {
            rows.push_back(readInfoFromFile(ctx, folder + name));
        }
    }
    return rows;
}

} // namespace qp::store
