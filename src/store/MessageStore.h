// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileIo.h"
#include "store/MessageRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace qp::store {
class StoreContext;
}
namespace qp::mime {
class MailMessage;
}

namespace qp::store {

using mime::MailMessage;

enum class StoreResult { Stored, Duplicate, Failed };

struct StoreOptions {
    QString baseName;          // empty: made from the current time
    QString defaultRecipients; // given to a message without To recipients
    bool batch = true;         // write the folder cache now (else the caller writes it later)
    bool read = false;         // store as read
    bool writeRecord = true;
    bool skipDuplicateCheck = false;
    QStringList* written = nullptr; // collects the message files written
    QString* storedPath = nullptr;  // receives the message file's path
    // Deferred: the caller flushes once for many messages (platform::syncFileSystemOf). Only
    // for copies that can be fetched again, such as the offline copies of online messages.
    platform::Durability durability = platform::Durability::Synced;
};

// Writes the message (encrypted) and its record. The message file is written before the
// record and the record before the folder cache, all noted first in the folder's journal, so
// a crash leaves at worst a message file without a record, which the next start completes. A
// message equal to any stored one with the same timestamp is not stored twice.
StoreResult storeMessage(store::StoreContext& ctx, const QString& folder, MailMessage& message,
                         const StoreOptions& options = {});
bool loadMessageFile(const store::StoreContext& ctx, const QString& path, MailMessage& message);
// The same with the main password given, for readers on another thread than the session's.
bool loadMessageFile(const QString& path, const QString& mainPassword, MailMessage& message);

// The record of a message as the list shows it.
MessageRecord buildInfo(const MailMessage& message, const QString& recipients = {});
// readInfo: the folder cache when it holds the folder's line, else the record file.
MessageRecord readInfo(store::StoreContext& ctx, const QString& path);
// A record's fields from its decrypted lines; missing lines keep their defaults, and a record
// without a date takes the date of a date-formed name.
MessageRecord recordFromLines(const QStringList& lines, const QString& baseName);
// The record file alone, never the cache.
MessageRecord readInfoFromFile(const store::StoreContext& ctx, const QString& path);
// Offline copies of online messages: header texts decoded, never the cache.
MessageRecord readOfflineInfo(const store::StoreContext& ctx, const QString& messagePath);
// Writes the record and updates its folder's cache; the cache file is written when
// batchSize is 1 or batchPosition is the last of the batch; 0 and 0 load no cache (the one in
// memory still follows, and the folder's journal notes the change).
bool writeInfo(store::StoreContext& ctx, const QString& path, const MessageRecord& info,
               int batchPosition, int batchSize);
// The record file alone, never the cache.
bool writeRecordFile(const store::StoreContext& ctx, const QString& path, const MessageRecord& info,
                     platform::Durability durability = platform::Durability::Synced);
bool markSeen(store::StoreContext& ctx, const QString& messagePath, int batchPosition,
              int batchSize);
// Read or unread, as the user marks it; false when the record already says so or is missing.
bool setSeenMark(store::StoreContext& ctx, const QString& messagePath, bool seen, int batchPosition,
                 int batchSize);
bool setCopyDate(store::StoreContext& ctx, const QString& path, int batchPosition, int batchSize);
QDateTime messageDateOf(store::StoreContext& ctx, const QString& messagePath);
// Removes a message pair (into Trash unless permanent); returns how many of the two files
// existed. The Trash copy is complete before anything is removed; when it cannot be made,
// nothing is removed and 0 is returned. The message file goes before its record.
int deleteMessage(store::StoreContext& ctx, const QString& path, bool permanent, int batchPosition,
                  bool updateCache, int batchSize);
bool streamsEqual(QByteArrayView a, QByteArrayView b);

// At start: messages in Spam for DelSpamAfter days or more and in Trash for DelTrashAfter days
// or more are removed for good. The days count from the message's arrival in the folder (its
// record's copy date), never from the date the message carries.
struct OldMessagesRemoved {
    int spam = 0;
    int trash = 0;
};
OldMessagesRemoved removeOldSpamAndTrash(store::StoreContext& ctx,
                                         const QDateTime& now = QDateTime::currentDateTime());

// The records of a folder for the message list, in directory order, via its cache.
std::vector<MessageRecord> listFolder(store::StoreContext& ctx, const QString& folder);

} // namespace qp::store
