// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace qp::keys {
class KeysContext;
}

namespace qp::compose {

struct BulkDecryptionResult {
    bool started = false; // false when the user said No to the first question
    int decrypted = 0;
    int lastState = 0; // s of the last message: 0..4 as the command counts them
};

// One selected row: its message file, and whether that file is the offline copy of a message
// on an IMAP server (a row of an online folder, or of the Global Inbox).
struct SelectedMessage {
    QString path;
    bool offlineCopy = false;
};

// Added to the first question when offline copies are selected: the server keeps its copy.
inline constexpr char16_t kOnlyOfflineCopiesNote[] =
    u"\nOnly the copies kept on this computer will be decrypted; the messages on the server "
    u"stay encrypted.";

// "Decrypt RSA encrypted message/s" on the selected rows, from the last row to the first.
// Each encrypted message is checked; one that fails the check is decrypted without
// verification when the user agrees, and then stays marked as not verified. Decrypted messages
// replace their files and records: a local message as unread, an offline copy with the read
// state it had (its server copy is left as it is). `statusLine` gets the progress and final
// texts; the warnings go through the prompter. The caller holds the display while this runs
// and shows the selection afterwards.
BulkDecryptionResult decryptSelected(keys::KeysContext& ctx,
                                     const QList<SelectedMessage>& selection,
                                     const std::function<void(const QString&)>& statusLine);
// The same for local message files only.
BulkDecryptionResult decryptSelected(keys::KeysContext& ctx, const QStringList& messagePaths,
                                     const std::function<void(const QString&)>& statusLine);

} // namespace qp::compose
