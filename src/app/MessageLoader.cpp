// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MessageLoader.h"

#include "app/Context.h"
#include "display/MessageListModel.h"
#include "mime/MailMessage.h"
#include "retrieval/MailTransport.h"
#include "store/MessageStore.h"
#include "store/StorePaths.h"

#include <QFileInfo>

namespace qp::app {

// Both references are kept rather than copied, so the context and the transport must outlive the
// loader.
MessageLoader::MessageLoader(Context& ctx, retrieval::MailTransport& transport)
    : ctx_(ctx), transport_(transport) {}

// Runs locate first and reads the file only when nothing was fetched. A fetched message is moved
// into message, so afterwards the object behind result.fetched is moved from and the caller should
// use message.
MessageLoader::Result MessageLoader::load(const display::MessageListRow& row,
                                          mime::MailMessage& message) {
    Result result = locate(row);
    if (result.fetched)
        message = std::move(*result.fetched);
    else if (result.outcome == Outcome::Loaded &&
             !store::loadMessageFile(ctx_, result.path, message))
        result.outcome = Outcome::Unreadable;
    return result;
}

MessageLoader::Result MessageLoader::locate(const display::MessageListRow& row) {
    if (row.online)
        return locateOnline(row);
    Result result;
    result.path = row.address;
    // The record is marked before the file is looked for, so becameRead depends on the row's mark
    // and not on the outcome.
    if (row.info.unseen == u'U') {
        store::markSeen(ctx_, result.path, 0, 1);
        result.becameRead = true;
    }
    result.outcome = QFileInfo::exists(result.path) ? Outcome::Loaded : Outcome::Unreadable;
    return result;
}

MessageLoader::Result MessageLoader::locateOnline(const display::MessageListRow& row) {
    Result result;
    const QString location = ctx_.currentFolder.Location;
    const int account = store::getAccountOfLocation(ctx_, location);
    // Without an account the default result goes back: outcome Unreadable and an empty path.
    if (account < 0)
        return result;
    const QString email = ctx_.accounts[size_t(account)].UserEmail;
    result.accountEmail = email;
    const QString uid = row.address;
    result.path = store::getOnlineCacheFile(ctx_, uid, email, location);
    const bool unread = row.info.unseen == u'U';
    // Runs once the message is to be had, from its copy or from the server, so a failed fetch
    // leaves the row unread and the header cache as it was.
    const auto markRead = [&] {
        result.outcome = Outcome::Loaded;
        if (!unread)
            return;
        result.becameRead = true;
        if (!transport_.listedHeadersFile().isEmpty())
            transport_.updateHeaderFile(transport_.listedHeadersFile(), uid, {}, 1);
    };
    // An existing offline copy answers the request without asking the server.
    if (QFileInfo::exists(result.path)) {
        if (unread)
            store::markSeen(ctx_, result.path, 0, 0);
        markRead();
        return result;
    }
    auto message = std::make_shared<mime::MailMessage>();
    switch (transport_.fetchMessage({account, store::getImapFolderName(location), location}, uid,
                                    *message)) {
    case retrieval::ImapStatus::Done: {
        store::StoreOptions options;
        // The base name comes from the path computed above, so the next locate finds this copy and
        // does not fetch again.
        options.baseName = QFileInfo(result.path).completeBaseName();
        options.defaultRecipients = email;
        options.read = true;
        options.writeRecord = false;
        options.skipDuplicateCheck = true;
        store::storeMessage(ctx_, QFileInfo(result.path).path() + u'/', *message, options);
        // Moved only after storeMessage has used the message. The store's result is not looked at,
        // because the message is handed over in memory.
        result.fetched = std::move(message);
        markRead();
        break;
    }
    case retrieval::ImapStatus::Gone:
        result.outcome = Outcome::GoneFromServer;
        break;
    // Every status other than Done and Gone ends here, not just a failed connection.
    default:
        result.outcome = Outcome::ServerUnreachable;
        break;
    }
    return result;
}

} // namespace qp::app
