// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace qp::store {
class StoreContext;
}

namespace qp::store {

// The note in the error log for a message file that could not be read.
inline constexpr char16_t kUnreadableMessageFile[] = u"UNREADABLE MESSAGE FILE";

enum class PairRepair { None, RecordRebuilt, MessageSetAside, RecordRemoved };

// A message file and its record are written one after the other, so a crash can leave one
// without the other. A message file without its record gets the record storing would have
// written (unread, entered the folder when the file was written); one that cannot be read is
// moved out of the folders into Mail/Unreadable and noted in the error log, so it is never
// silently invisible. A record without its message file is what an interrupted deletion left
// (deletion removes the message file first), and goes.
PairRepair settleMessagePair(store::StoreContext& ctx, const QString& folder,
                             const QString& baseName);

// Where unreadable message files are kept.
QString getUnreadableFolder(const store::StoreContext& ctx);

// At start, after log-on: finishes in each of these local folders what a crash interrupted,
// as its journal tells. Folders without a journal cost one look-up; only the files the
// journals name are opened.
void recoverInterruptedWrites(store::StoreContext& ctx, const QStringList& folders);

} // namespace qp::store
