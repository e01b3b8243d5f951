// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/MessageListModel.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace qp::mime {
class MailMessage;
}

namespace qp::retrieval {

struct ImapRequest;

// How the verification and decryption step is asked to treat a downloaded message.
enum class DecryptMode { Automatic, Encrypted, Plain };

// The work other features do on downloaded mail, called where the retrieval places it. Each
// is set by its own feature; an empty one does what exists without that feature (nothing).
struct ArrivalSteps {
    // decryptReceivedMessage: 1 decrypted, 0 not decrypted (failed), 2 not encrypted.
    std::function<int(mime::MailMessage& message, DecryptMode mode)> decryptReceivedMessage;
    // The forwarding rules of the account, on every message before it is stored.
    std::function<void(mime::MailMessage& message, int account)> applyForwardingRules;
    // Whether the spam filter is loaded (the spam pass runs only then, and with CheckSPAM on).
    std::function<bool()> spamFilterLoaded;
    // The spam pass over the message files stored during one account's retrieval; moves spam
    // to the Spam folder (and deletes it from the server INBOX for IMAP); returns the number
    // of files that were spam.
    std::function<int(const QStringList& files, ImapRequest& request)> spamPass;
    // The spam check of an online folder being shown, over the rows listed for it; returns
    // the addresses of the rows that were spam (moved to the Spam folder, gone from the
    // server).
    std::function<QStringList(const std::vector<display::MessageListRow>& rows,
                              ImapRequest& request)>
        folderSpamPass;
};

} // namespace qp::retrieval
