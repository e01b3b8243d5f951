// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "compose/RecipientPlan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qp::keys {
class KeysContext;
}

namespace qp::retrieval {

// A message in the Queue that goes out encrypted. What the Queue lists is the readable message
// (the copy that will be filed in Sent); each recipient's encrypted copy waits beside it in a
// file of its own ("<message>.qcopy<n>", encrypted under the main password like every store
// file), ready to send. The readable message names its copies in a local header, which never
// leaves the machine:
//     X-Quillpost-Queued-Copies: 1 bob@example.org; 2 dave@example.org; plain carol@example.org
// "plain" lists who gets the readable message itself; without it nobody does. A copy that went
// out leaves an empty "<message>.qcopy<n>.sent" behind, so a later run sends only what is left
// ("<message>.qcopy0.sent" for the plain recipients). A copy whose send was cut after its final
// dot is named in the readable message's X-Quillpost-May-Have-Been-Sent header (by number, 0
// for the plain recipients), and the Queue asks before that copy goes again.
inline constexpr char16_t kQueuedCopiesHeader[] = u"X-Quillpost-Queued-Copies";

struct QueuedGroup {
    struct Copy {
        int index = 0;
        QString address;
    };
    QList<Copy> encrypted;
    QStringList plain;
};

// The group a queued message names; nullopt for an ordinary queued message.
std::optional<QueuedGroup> queuedGroupOf(const mime::MailMessage& message);
QString queuedGroupHeader(const QueuedGroup& group);
QString queuedCopyPath(const QString& messageFile, int index);
QString queuedCopySentMark(const QString& messageFile, int index);

// Writes the copies, then the readable message (`readable`, which gets the header) into the
// folder; the message file's path, or empty when anything failed (then nothing is left).
QString storeQueuedGroup(keys::KeysContext& ctx, const QString& folder, mime::MailMessage& readable,
                         const QList<compose::OutgoingCopy>& copies, const QString& baseName = {});
// The same with the readable message made by `buildReadable` once the copies are written, and
// each copy's message let go once it is (a large message is then never held as copies and
// readable message at once); false from `buildReadable` stores nothing.
QString storeQueuedGroup(keys::KeysContext& ctx, const QString& folder,
                         const std::function<bool(mime::MailMessage&)>& buildReadable,
                         QList<compose::OutgoingCopy>& copies, const QString& baseName = {});
// Reads one encrypted copy back; false when it is missing or unreadable.
bool loadQueuedCopy(const keys::KeysContext& ctx, const QString& messageFile, int index,
                    mime::MailMessage& copy);
// Removes the copies and marks of a queued message (securely).
void removeQueuedCopies(const QString& messageFile);
// Copies whose message is gone from the folder (deleted or moved away by the user).
void removeOrphanQueuedCopies(const QString& folder);

// The local headers that the readable message carries in the Queue and in Sent; removed before
// it is sent to its plain recipients.
void removeQueueHeaders(mime::MailMessage& message);

} // namespace qp::retrieval
