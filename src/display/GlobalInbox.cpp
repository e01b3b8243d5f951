// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/GlobalInbox.h"

#include "keys/KeysContext.h"
#include "store/MessageStore.h"
#include "store/NameDigest.h"
#include "store/StorePaths.h"

#include <QDir>
#include <QFileInfo>

namespace qp::display {

using namespace Qt::Literals::StringLiterals;

// Gathers one list of rows from the inboxes of the accounts. For an IMAP account it picks the
// matching records out of the temp folder by a digest in their names; for the others it lists the
// account's local folder. Both branches give a row the path of its ".msg" file as address, and the
// rows are not sorted here.
std::vector<MessageListRow> globalInboxRows(keys::KeysContext& ctx) {
    std::vector<MessageListRow> rows;
    for (const config::Account& account : ctx.accounts) {
        if (account.Pop3ServerIMAP) {
            // Both digests are taken of upper-case text, so the case in which the address was
            // typed does not matter.
            const QString key = store::nameDigest(account.UserEmail.toUpper()) +
                                store::nameDigest((account.UserEmail + u"/INBOX"_s).toUpper());
            const QString temp = store::getTempFolder(ctx);
            for (const QString& record :
                 QDir(temp).entryList({u"*.inf"_s}, QDir::Files, QDir::Unsorted)) {
                if (!record.contains(key))
                    continue;
                MessageListRow row;
                row.info = store::readOfflineInfo(ctx, temp + QFileInfo(record).completeBaseName() +
                                                           u".msg"_s);
                row.address = temp + QFileInfo(record).completeBaseName() + u".msg"_s;
                row.offlineCopy = true;
                // A record whose information could not be had gives no row.
                if (row.info.result)
                    rows.push_back(std::move(row));
            }
        } else {
            const QString inbox = store::getLocalFoldersRoot(ctx) + account.UserEmail + u'/';
            if (!QFileInfo(inbox).isDir())
                continue;
            for (store::MessageRecord& info : store::listFolder(ctx, inbox)) {
                MessageListRow row;
                // Built before the move below, which takes info.filename away.
                row.address = inbox + QFileInfo(info.filename).completeBaseName() + u".msg"_s;
                row.info = std::move(info);
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

} // namespace qp::display
